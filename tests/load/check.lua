-- wrk script of the load run: asks for every page in turn and checks every
-- answer against the pages fetched before the load (LOAD_REFERENCES, a
-- folder of files named 1, 2, ... holding each page's path, status and
-- body). An answer is good when its body is one of those pages whole, with
-- its status and a Content-Length equal to the body; a failure page when it
-- is Talvinor's failure page whole; anything else is malformed.
local folder = os.getenv("LOAD_REFERENCES")
local paths, pages = {}, {}

local function read(name)
  local file = io.open(name, "rb")
  if not file then return nil end
  local bytes = file:read("*a")
  file:close()
  return bytes
end

for i = 1, 100 do
  local path = read(folder .. "/" .. i .. ".path")
  if not path then break end
  paths[#paths + 1] = path
  pages[read(folder .. "/" .. i .. ".body")] = tonumber(read(folder .. "/" .. i .. ".status"))
end

local threads = {}
function setup(thread)
  threads[#threads + 1] = thread
end

local next_path = 0
good, failure_pages, malformed, first_malformed = 0, 0, 0, ""

function init(args)
  next_path = math.random(#paths) - 1
end

function request()
  next_path = next_path % #paths + 1
  return wrk.format("GET", paths[next_path])
end

local function is_failure_page(status, body)
  return status == 500 and body:sub(1, 47) == "<html><body><h1>Internal Application Error</h1>"
    and body:sub(-14) == "</body></html>"
end

function response(status, headers, body)
  local length = tonumber(headers["Content-Length"])
  if length ~= #body then
    malformed = malformed + 1
  elseif pages[body] == status then
    good = good + 1
  elseif is_failure_page(status, body) then
    failure_pages = failure_pages + 1
  else
    malformed = malformed + 1
    if first_malformed == "" then first_malformed = status .. " " .. body:sub(1, 200) end
  end
end

function done(summary, latency, requests)
  local g, f, m, first = 0, 0, 0, ""
  for _, thread in ipairs(threads) do
    g = g + thread:get("good")
    f = f + thread:get("failure_pages")
    m = m + thread:get("malformed")
    if first == "" then first = thread:get("first_malformed") end
  end
  local e = summary.errors
  io.write(string.format("RESULT requests=%d good=%d failure_pages=%d malformed=%d socket_errors=%d timeouts=%d\n",
    summary.requests, g, f, m, e.connect + e.read + e.write, e.timeout))
  if first ~= "" then io.write("FIRST_MALFORMED " .. first .. "\n") end
end
