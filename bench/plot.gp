# The report's curve (report.py): ns per empty datagram, from zero, against
# distinct senders on a logarithmic axis, from DATA's lines "senders ns":
#   gnuplot -e "data='DATA'; output='PNG'" bench/plot.gp
set terminal pngcairo size 900,560 enhanced font 'sans,11'
set output output
set title 'Cost per empty datagram against distinct senders'
set xlabel 'distinct senders'
set ylabel 'ns per datagram'
set logscale x
set yrange [0:*]
set grid
set key off
plot data using 1:2 with linespoints lw 2
