-- tonumber with a base: base 1 reads nothing (blanks give 0), base 0 reads C's prefixes, fractional
-- bases cut toward zero, signs, blanks, values past 32 bits
print(tonumber('10', 1), tonumber('0', 1), tonumber('', 1), tonumber(' ', 1), tonumber('1', 1))
print(tonumber('10', 0), tonumber('0x10', 0), tonumber('010', 0), tonumber('0X1f', 0), tonumber('', 0), tonumber(' 0x', 0), tonumber('08', 0))
print(tonumber('0x10', 16), tonumber('0x', 16), tonumber('-0x10', 16), tonumber('  -12', 10), tonumber('-12', 8), tonumber(' +1f', 16))
print(tonumber('99999999999999999999', 16), tonumber('-99999999999999999999', 16), tonumber('4294967295', 10), tonumber('4294967296', 8))
print(tonumber('12', 1.5), tonumber('12', 0.5), tonumber('12', -0.5))
