# The curve of the benchmark report (bench/report.py): cost per empty
# datagram against distinct senders, the indexed table against the
# reference walk, both axes logarithmic.  Run as
#   gnuplot -e "data='DATA'; output='PNG'" bench/plot.gp
# where each line of DATA holds the senders, the indexed table's ns per
# datagram and the walk's.
set terminal pngcairo size 900,560 enhanced font 'sans,11'
set output output
set title 'Cost per empty datagram against distinct senders'
set xlabel 'distinct senders'
set ylabel 'ns per datagram'
set logscale xy
set grid
set key top left
plot data using 1:2 with linespoints lw 2 title 'indexed table', \
     data using 1:3 with linespoints lw 2 title 'reference walk'
