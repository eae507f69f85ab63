-- String building by concatenation.
local total = 0
local round = 0
while round < 6000 do
  local s = ""
  local i = 0
  while i < 1000 do s = s .. "ab"; i = i + 1 end
  total = total + #s
  round = round + 1
end
print(string.format("%d", total))
