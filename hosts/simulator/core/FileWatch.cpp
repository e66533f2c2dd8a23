/*
 * Tells when a file has been replaced and has stopped changing, by comparing stamps of its
 * metadata on each poll. taken_ is the version the caller has, seen_ the latest one observed and
 * changed_ the time it was first noticed. The caller passes in the time, so nothing here reads a
 * clock.
 */
#include "simulator/FileWatch.h"

#include <sys/stat.h>

#include <utility>

namespace quarnel::simulator {

TFileStamp StampOf(const std::string& path) {
  struct stat st {};
  // A failed stat for whatever reason counts as no file.
  if (::stat(path.c_str(), &st) != 0)
    return {};
  TFileStamp stamp;
  stamp.Exists = true;
  stamp.Device = static_cast<std::uint64_t>(st.st_dev);
  stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.Size = static_cast<std::uint64_t>(st.st_size);
  // Nanoseconds tell apart writes within the same second, where the file system records them.
  stamp.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

TFileWatch::TFileWatch(std::string path, TClock::time_point now, TClock::duration settle)
    : path_(std::move(path)), settle_(settle), changed_(now) {
  taken_ = StampOf(path_);
  seen_ = taken_;
}

void TFileWatch::Take(TClock::time_point now) {
  const TFileStamp stamp = StampOf(path_);
  if (stamp != seen_ || now - changed_ < settle_) {
    // Not settled: the file taken may be half written, and the one it settles as is reported.
    seen_ = stamp;
    changed_ = now;
    return;
  }
  taken_ = stamp;
}

bool TFileWatch::Replaced(TClock::time_point now) {
  const TFileStamp stamp = StampOf(path_);
  if (stamp != seen_) {
    // Still changing: the delay starts again.
    seen_ = stamp;
    changed_ = now;
    return false;
  }
  // A missing file is not reported, and each settled version is reported once, as it becomes the
  // taken one.
  if (!stamp.Exists || stamp == taken_ || now - changed_ < settle_)
    return false;
  taken_ = stamp;
  return true;
}

}  // namespace quarnel::simulator
