"""The spread of a repeated figure, and the interval of its median: the one
place where the benchmarks compute either.

spread(values) answers {"min", "median", "max", "low", "high"}: low and high
hold the true median with at least 95% confidence whatever the values'
distribution (order statistics: the kth least and kth greatest value, k the
largest order for which the odds of the median falling outside are at most
5%).  With eight values or fewer they are the least and the greatest, whose
coverage falls short of 95% with five or fewer (94% with five).
"""
import math
import statistics


def median_interval_order(n):
    """The largest k >= 1 such that fewer than k of n values fall below the
    true median with odds of at most 2.5% (each value falls below it with
    odds of one half, independently); 1 when even k = 1 has larger odds."""
    k, tail = 1, 0.0
    while k < n:
        tail += math.comb(n, k - 1) / 2 ** n
        if tail > 0.025:
            break
        k += 1
    return max(k - 1, 1)


def spread(values):
    """Requires at least one value; the median of an even count is the mean
    of the two middle values."""
    values = sorted(values)
    n = len(values)
    k = median_interval_order(n)
    return {"min": values[0], "median": statistics.median(values),
            "max": values[-1], "low": values[k - 1], "high": values[n - k]}
