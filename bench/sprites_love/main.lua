-- The LÖVE twin of bench_sprites: the same scene (a 32 x 32 sprite drawn
-- SPRITES times a frame at spread positions, each with its own angle,
-- scale, colour and alpha, about its centre) for SECONDS, then prints the
-- sprites drawn per second and quits. Like bench_sprites it counts a frame
-- once the renderer has finished it: the figure is taken when a read-back
-- of the last frame completes, not while frames are still queued.
local SPRITES = 20000
local SECONDS = 2.0

local image
local frames, started, finishing = 0, nil, false

function love.load()
  local data = love.image.newImageData(32, 32)
  data:mapPixel(function(x, y)
    local inside = (x - 15.5) ^ 2 + (y - 15.5) ^ 2 < 15 ^ 2
    return x / 31, y / 31, 0.5, inside and 1 or 0
  end)
  image = love.graphics.newImage(data)
  image:setFilter("nearest", "nearest")
end

function love.draw()
  if not started then started = love.timer.getTime() end
  local g = love.graphics
  for q = 0, SPRITES - 1 do
    local x = (q * 37 + frames * 3) % 1000
    local y = (q * 53) % 740
    local k = q % 8
    g.setColor(1, 1 - k / 16, 1, 0.5 + k / 16)
    g.draw(image, x, y, k * 0.1, 1 + k / 8, 1 + k / 8, 16, 16)
  end
  frames = frames + 1
  local elapsed = love.timer.getTime() - started
  if elapsed >= SECONDS and not finishing then
    finishing = true
    local drawn = frames
    -- The capture reads this frame back when it is presented, which waits
    -- for every frame before it to be finished.
    g.captureScreenshot(function()
      local finished = love.timer.getTime() - started
      print(string.format("love_sprites_per_second %.0f", drawn * SPRITES / finished))
      io.stdout:flush()
      love.event.quit()
    end)
  end
end
