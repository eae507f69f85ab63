-- The LÖVE twin of bench_particles: one particle system of about PARTICLES
-- living particles (a 64 x 64 white disc drawn at three eighths of its size,
-- a life of one second, emitted over an 800 x 600 area at PARTICLES a
-- second, moving 60 to 180 pixels a second in every direction, red fading
-- to transparent blue), stepped by a sixtieth of a second and drawn each
-- frame, for SECONDS; then prints the particles stepped and drawn per second
-- and quits. Like bench_particles it counts a frame once the renderer has
-- finished it.
local PARTICLES = 20000
local SECONDS = 2.0

local system
local handled, started, finishing = 0, nil, false

function love.load()
  local data = love.image.newImageData(64, 64)
  data:mapPixel(function(x, y)
    local inside = (x - 31.5) ^ 2 + (y - 31.5) ^ 2 < 30 ^ 2
    return 1, 1, 1, inside and 1 or 0
  end)
  local image = love.graphics.newImage(data)
  system = love.graphics.newParticleSystem(image, PARTICLES + 1000)
  system:setParticleLifetime(1, 1)
  system:setEmissionRate(PARTICLES)
  system:setEmissionArea("uniform", 400, 300)
  system:setSpeed(60, 180)
  system:setSpread(2 * math.pi)
  system:setSizes(0.375)
  system:setColors(1, 0, 0, 1, 0, 0, 1, 0)
  system:setPosition(512, 384)
  for _ = 1, 60 do system:update(1 / 60) end
end

function love.draw()
  if not started then started = love.timer.getTime() end
  system:update(1 / 60)
  love.graphics.draw(system)
  handled = handled + system:getCount()
  local elapsed = love.timer.getTime() - started
  if elapsed >= SECONDS and not finishing then
    finishing = true
    local total = handled
    love.graphics.captureScreenshot(function()
      local finished = love.timer.getTime() - started
      print(string.format("love_particles_per_second %.0f", total / finished))
      io.stdout:flush()
      love.event.quit()
    end)
  end
end
