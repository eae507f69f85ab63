-- Filling, sorting (insertion sort), summing, copying and resizing arrays.
local total = 0
local x = 1
local round = 0
while round < 20 do
  local a = {}
  for i = 0, 999 do a[i] = 0 end
  local i = 0
  while i < 1000 do
    x = (x * 75 + 74) % 65537
    a[i] = x
    i = i + 1
  end
  i = 1
  while i < 1000 do
    local v = a[i]
    local j = i - 1
    while j >= 0 and a[j] > v do
      a[j + 1] = a[j]
      j = j - 1
    end
    a[j + 1] = v
    i = i + 1
  end
  local n = 1000
  local s = 0
  i = 0
  while i < n do
    s = s + a[i] * i
    i = i + 1
  end
  local b = {}
  for k = 0, n - 1 do b[k] = a[k] end
  total = total + n + b[n - 1] + s
  for k = 10, n - 1 do a[k] = nil end
  total = total + 10
  round = round + 1
end
print(string.format("%d", total))
