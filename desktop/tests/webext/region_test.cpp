// The lane's regions: sealed against resizing, bounds of messages from the other process, and where
// the writer puts a message depending on what the reader has taken.
#include "webext/region.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace quorin::desktop::webext {
namespace {

Region made() {
  auto region = Region::create();
  EXPECT_TRUE(region.has_value()) << region.error();
  return std::move(*region);
}

TEST(LaneRegion, CannotBeResizedByTheOtherProcess) {
  Region region = made();
  EXPECT_EQ(region.data().size(), kLaneCapacity);
  EXPECT_NE(ftruncate(region.fd(), 4096), 0);
  EXPECT_NE(ftruncate(region.fd(), static_cast<off_t>(kLaneHeader + 2 * kLaneCapacity)), 0);
  const int seals = fcntl(region.fd(), F_GET_SEALS);
  EXPECT_TRUE(seals & F_SEAL_SEAL);
}

TEST(LaneRegion, SharesItsMemoryWithAMappingOfItsDescriptor) {
  Region region = made();
  auto other = Region::map(dup(region.fd()));
  ASSERT_TRUE(other.has_value()) << other.error();
  std::memcpy(region.data().data() + 100, "note", 4);
  EXPECT_EQ(std::memcmp(other->data().data() + 100, "note", 4), 0);
  other->set_taken(7);
  EXPECT_EQ(region.taken(), 7u);
}

TEST(LaneRegion, RefusesMessagesOutsideItsDataArea) {
  Region region = made();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t start, length;
    bool inside;
  } cases[] = {
      {0, 0, true},
      {0, kLaneCapacity, true},
      {kLaneCapacity, 0, true},
      {kLaneCapacity - 1, 1, true},
      {0, kLaneCapacity + 1, false},
      {kLaneCapacity, 1, false},
      {kLaneCapacity + 1, 0, false},
      {1, kMax, false},  // start + length wraps around
      {kMax, 1, false},
  };
  for (const auto& c : cases) {
    const auto message = region.message(c.start, c.length);
    EXPECT_EQ(message.has_value(), c.inside) << c.start << "+" << c.length;
    if (message) {
      EXPECT_EQ(message->data(), region.data().data() + c.start);
      EXPECT_EQ(message->size(), c.length);
    }
  }
}

TEST(LaneRegion, MapRefusesADescriptorTooSmallToHoldTheHeader) {
  const int fd = memfd_create("small", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kLaneHeader)), 0);
  auto region = Region::map(fd);
  ASSERT_FALSE(region.has_value());
  EXPECT_EQ(region.error(), "the lane's memory is too small");
}

// The writer restarts at the area's start once everything it sent was taken, so that the same
// pages serve call after call, and appends behind what is still untaken otherwise.
TEST(LaneRegion, WriterReusesTheStartOnceTheReaderTookEverything) {
  Region region = made();
  RegionWriter writer;
  EXPECT_EQ(writer.place(region, 1000), 0u);
  const auto first = writer.commit(0, 1000);
  EXPECT_EQ(writer.place(region, 10), 1024u);  // behind the untaken message, aligned
  const auto second = writer.commit(1024, 10);
  region.set_taken(first);
  EXPECT_EQ(writer.place(region, 10), 1088u);  // the second is still untaken
  region.set_taken(second);
  EXPECT_EQ(writer.place(region, 10), 0u);
}

TEST(LaneRegion, WriterFindsNoRoomForAMessageLargerThanWhatIsLeft) {
  Region region = made();
  RegionWriter writer;
  EXPECT_EQ(writer.place(region, kLaneCapacity), 0u);
  EXPECT_FALSE(writer.place(region, kLaneCapacity + 1).has_value());
  writer.commit(0, kLaneCapacity - 64);
  EXPECT_EQ(writer.place(region, 64), kLaneCapacity - 64);
  EXPECT_FALSE(writer.place(region, 65).has_value());
  // A reader that claims to have taken something never sent makes the writer append, never overflow.
  region.set_taken(12345);
  EXPECT_FALSE(writer.place(region, 65).has_value());
}

}  // namespace
}  // namespace quorin::desktop::webext
