/*
 * Turns the options into the callbacks a write consults: progress answers false once a stop was
 * requested, and each temporary file gets a watch whose lifetime is the file's registration for
 * removal.
 */
#include "host/output/write_policy.h"

#include "host/pipeline/interrupt.h"

#include <memory>

namespace host {

namespace {

class UnfinishedFileWatch : public TemporaryFileWatch {
 public:
  explicit UnfinishedFileWatch(const std::string& name) : file_(name) {}
  // lastStep runs under the lock the forced end also takes.
  bool finish(const std::function<bool()>& lastStep) override { return file_.finish(lastStep); }

 private:
  UnfinishedFile file_;
};

}  // namespace

WritePolicy writePolicyFor(const Options& options, std::function<void()> whenWritten) {
  WritePolicy policy;
  policy.overwrite = options.overwrite;
  policy.progress = [](std::int32_t, std::int32_t) { return !interruptRequested(); };
  policy.watchTemporaryFile = [](const std::string& name) -> std::unique_ptr<TemporaryFileWatch> {
    return std::make_unique<UnfinishedFileWatch>(name);
  };
  policy.whenWritten = std::move(whenWritten);
  return policy;
}

}  // namespace host
