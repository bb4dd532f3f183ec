-- Two NaN operands of opposite signs: the result is the left one's, for every operator.
n = 0/0  p = -n
print(p + n, n + p, p * n, n * p, p - n, n - p, p / n, n / p)
