# The speech service's host, a build setting shared by every build of the speech sessions.
set(DEEPGRAM_HOST "api.deepgram.com" CACHE STRING "Host name of the streaming speech service")
