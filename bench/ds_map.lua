-- A table used as a map: 10 rounds of setting the keys 0 .. 99999 to
-- themselves and adding up their values.
local m = {}
local sum = 0
for round = 1, 10 do
  for i = 0, 99999 do m[i] = i end
  for i = 0, 99999 do sum = sum + m[i] end
end
print(string.format("%d", sum))
