// A folder of its own under $TMPDIR (else /tmp), made with a name no other
// process can foresee, and removed with all in it when the object goes.
#pragma once

#include <string>

namespace harness {

class TempFolder {
  public:
    // Named `prefix` and six random characters; throws if it cannot be made.
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace harness
