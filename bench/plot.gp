# The curve of the benchmark report (bench/report.py): cost per empty
# datagram against distinct senders, from zero, the senders on a
# logarithmic axis.  Run as
#   gnuplot -e "data='DATA'; output='PNG'" bench/plot.gp
# where each line of DATA holds the senders and the ns per datagram.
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
