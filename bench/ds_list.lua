-- A table used as a list: 20 rounds of emptying it, appending 0 .. 99999
-- and adding up the values read back by position.
local sum = 0
for round = 1, 20 do
  local l = {}
  for i = 0, 99999 do l[#l + 1] = i end
  for i = 1, 100000 do sum = sum + l[i] end
end
print(string.format("%d", sum))
