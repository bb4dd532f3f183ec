print('in inc1', arg)
x = (x or 0) + 1
return 'r1', 'r2'
