-- The LÖVE twin of bench_physics: the same scene (a static floor and two
-- walls, 500 boxes of 1 x 1 metre in 20 columns of 25 falling onto it and
-- settling) stepped STEPS times at 1/60 s with 10 velocity and 10 position
-- iterations, scene after scene until SECONDS of stepping, then prints the
-- steps per second and quits.
local STEPS = 600
local SECONDS = 2

-- One scene built and stepped: the seconds its stepping took.
local function runScene()
  local world = love.physics.newWorld(0, 10, true)
  local ground = love.physics.newBody(world, 0, 0, "static")
  love.physics.newFixture(ground, love.physics.newRectangleShape(25, 60, 60, 1))
  love.physics.newFixture(ground, love.physics.newRectangleShape(-5, 30, 1, 60))
  love.physics.newFixture(ground, love.physics.newRectangleShape(55, 30, 1, 60))
  for column = 0, 19 do
    for row = 0, 24 do
      local body = love.physics.newBody(world, 2 + column * 2.2, 58 - row * 1.1 - 0.5, "dynamic")
      local fixture = love.physics.newFixture(body, love.physics.newRectangleShape(1, 1), 1)
      fixture:setFriction(0.2)
    end
  end
  local started = love.timer.getTime()
  for _ = 1, STEPS do
    world:update(1 / 60, 10, 10)
  end
  local elapsed = love.timer.getTime() - started
  world:destroy()
  return elapsed
end

function love.load()
  love.physics.setMeter(1)
  local stepping, steps = 0, 0
  while stepping < SECONDS do
    stepping = stepping + runScene()
    steps = steps + STEPS
  end
  print(string.format("love_physics_steps_per_second %.1f", steps / stepping))
  io.stdout:flush()
  love.event.quit()
end
