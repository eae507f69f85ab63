-- A counting loop with arithmetic.
local s = 0
local i = 0
while i < 40000000 do
  s = (s + i * 3) % 1000003
  i = i + 1
end
print(string.format("%d", s))
