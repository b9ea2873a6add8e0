// The cores this process may use, shared between the -j workers (one
// picture each) and the encoders, which compress a picture in strips on the
// cores no worker holds. A full -j run keeps one core per picture; a single
// picture, or the last ones of a disc, are compressed on every core that
// would stand idle.
// The strips' bounds never depend on how many cores took part, so a file
// comes out byte for byte the same however busy the machine was.
#pragma once

#include <cstddef>
#include <functional>

namespace host {

// Held by a -j worker while it converts a picture: its core is not idle.
class WorkerCore {
 public:
  WorkerCore();
  ~WorkerCore();
  WorkerCore(const WorkerCore&) = delete;
  WorkerCore& operator=(const WorkerCore&) = delete;
};

// Calls strip(i) for every i below `count`: on the calling thread and on a
// helper for each idle core. betweenStrips(done), asked on the calling thread
// before each strip it takes with how many strips have finished, answers
// false to stop; no strip starts after a strip or betweenStrips has answered
// false. Returns true when every strip ran and answered true. Neither
// function may throw.
bool forEachStrip(std::size_t count, const std::function<bool(std::size_t)>& strip,
                  const std::function<bool(std::size_t done)>& betweenStrips);

// How many cores the encoders count on: those this process may use
// (host/core/usable_cores.h), unless set (tests write the same picture with
// one core and with many).
std::size_t encoderCores();
void setEncoderCores(std::size_t cores);

}  // namespace host
