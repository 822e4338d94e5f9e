-- wrk: a PNG ticket with a different number in every request, so that no
-- cache answers in place of the encoder.  Each thread numbers its own.
local counter = 0
local prefix = "TICKET"

function setup(thread)
  thread:set("id", tostring(math.random(100000, 999999)))
end

request = function()
  counter = counter + 1
  local path = string.format("/aztec?data=%s-%s-%08d+ROW+7+SEAT+12&format=png", prefix, id or "0", counter)
  return wrk.format("GET", path)
end
