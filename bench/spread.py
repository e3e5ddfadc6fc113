"""The spread of a repeated figure, as the benchmark scripts report it.

spread(values) answers {"min", "median", "max", "low", "high"}: low and high
hold the true median with at least 95% confidence whatever the values'
distribution (order statistics: the kth least and kth greatest value, k the
largest order for which the odds of the median falling outside are at most
5%).  With eight values or fewer they are the least and the greatest,
whose coverage falls short of 95% with five or fewer (94% with five).  bench/interleave.cc computes the same for the
C++ benchmarks.
"""
import math


def median_interval_order(n):
    """The largest k >= 1 such that fewer than k of n values fall below the
    true median with odds of at most 2.5%; 1 when even k = 1 has larger
    odds."""
    k, tail = 1, 0.0
    while k < n:
        tail += math.comb(n, k - 1) / 2 ** n
        if tail > 0.025:
            break
        k += 1
    return max(k - 1, 1)


def spread(values):
    values = sorted(values)
    n = len(values)
    median = (values[n // 2] if n % 2 else
              (values[n // 2 - 1] + values[n // 2]) / 2)
    k = median_interval_order(n)
    return {"min": values[0], "median": median, "max": values[-1],
            "low": values[k - 1], "high": values[n - k]}
