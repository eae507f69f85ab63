-- Sieve of Eratosthenes over an array, repeated.
local count = 0
local rounds = 0
while rounds < 7 do
  local n = 1000000
  local flags = {}
  local i = 0
  while i <= n do flags[i] = true; i = i + 1 end
  count = 0
  i = 2
  while i <= n do
    if flags[i] then
      count = count + 1
      local j = i + i
      while j <= n do flags[j] = false; j = j + i end
    end
    i = i + 1
  end
  rounds = rounds + 1
end
print(string.format("%d", count))
