// Notices that a file was replaced: a new file renamed over it, or the file written anew in
// place (its device, inode, size or modification time changed). A replacement counts once the
// file has stayed as it is for the settle delay, so that a file still being written is not taken
// half done; a file missing for a while (deleted before its successor is put in place) is part of
// its replacement, not an error.
//
// Polled from the host's loop: each poll is one stat of the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quarnel::simulator {

// What a poll sees of the file.
struct TFileStamp {
  bool Exists = false;
  std::uint64_t Device = 0, Inode = 0, Size = 0;
  std::int64_t Modified = 0;  // nanoseconds since the epoch
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The file `path` as it is now (Exists false when there is none or it cannot be seen).
TFileStamp StampOf(const std::string& path);

class TFileWatch {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSettle{500};

  // Watches `path` as it is at `now`: that file is the one already taken.
  TFileWatch(std::string path, TClock::time_point now, TClock::duration settle = kSettle);

  // True once for each replacement, at the first poll that finds the new file unchanged for the
  // settle delay; from then on that file is the one taken.
  bool Replaced(TClock::time_point now);

  // The file as it is at `now` is the one taken (a reload on demand): a replacement that has
  // settled is not reported again, one still settling is, once it has settled.
  void Take(TClock::time_point now);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  TClock::duration settle_;
  TFileStamp taken_;            // the file last reported (or found at the start)
  TFileStamp seen_;             // the file at the last poll
  TClock::time_point changed_;  // when the poll first saw `seen_`
};

}  // namespace quarnel::simulator
