error('inc2 fails')
