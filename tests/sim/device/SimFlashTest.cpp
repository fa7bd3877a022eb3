/*
 * Checks a simulated flash memory as the device sees it and as an image file describes it.
 * Programming can only turn ones into zeros, erasing brings back 0xFF, and a write that would run
 * past the end is refused. The comparison tests write a small image into a temporary directory,
 * program the same body at the address its header names, and let Matches compare the two. When
 * they differ, the explanation has to name the first differing address or the length at fault.
 */
#include "sim/device/SimFlash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// A .kav file: a 16-byte header naming base address and length, then the body.
std::string WriteImage(const TempDir& dir, std::uint8_t base10, std::uint8_t base11,
                       const std::vector<std::uint8_t>& body, std::uint32_t length) {
  std::vector<std::uint8_t> bytes(16, 0);
  bytes[10] = base10;
  bytes[11] = base11;
  // The length goes low byte first: 512 is 0x200 and gives 00 02 00 00. It is passed apart from
  // the body so that a test can make the two disagree.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  bytes.insert(bytes.end(), body.begin(), body.end());
  const std::string path = dir.File("image.kav");
  // The stream is a temporary, so the file is closed at the end of this statement, before anyone
  // opens the path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::uint8_t> Body(std::size_t size) {
  std::vector<std::uint8_t> body(size);
  // The values wrap at 256, and as 7 is odd, any 256 bytes in a row are all different, so a byte
  // landing at a nearby wrong address shows up.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return body;
}

TEST(SimFlash, ProgrammingOnlyClearsBitsUntilErased) {
  sim::SimFlash flash;
  EXPECT_EQ(flash.At(0x123456), 0xFF);
  const std::uint8_t low[] = {0x0F}, high[] = {0xF0};
  ASSERT_TRUE(flash.Program(0x123456, low));
  ASSERT_TRUE(flash.Program(0x123456, high));
  EXPECT_EQ(flash.At(0x123456), 0x00);
  flash.Erase();
  EXPECT_EQ(flash.At(0x123456), 0xFF);
  EXPECT_FALSE(flash.Program(sim::SimFlash::Size - 1, std::vector<std::uint8_t>(2, 0)));
  EXPECT_TRUE(flash.Program(sim::SimFlash::Size - 1, low));
}

TEST(SimFlash, ALongWriteLandsWholeWhereverItStarts) {
  const std::vector<std::uint8_t> body = Body(10'000);
  // The starts are the first byte, 128 bytes before 0x100000, an odd address, and the last place
  // where the body still fits.
  for (const std::uint32_t address :
       {0x000000u, 0x0FFF80u, 0x123457u, sim::SimFlash::Size - 10'000}) {
    sim::SimFlash flash;
    ASSERT_TRUE(flash.Program(address, body));
    if (address > 0) {
      EXPECT_EQ(flash.At(address - 1), 0xFF) << address;
    }
    for (std::uint32_t i = 0; i < body.size(); ++i) {
      ASSERT_EQ(flash.At(address + i), body[i]) << address << " + " << i;
    }
    // For the last start this address is Size itself, one past the end, and it too has to read as
    // 0xFF.
    EXPECT_EQ(flash.At(address + 10'000), 0xFF) << address;
    flash.Erase();
    EXPECT_EQ(flash.At(address + 5000), 0xFF) << address;
  }
}

TEST(SimFlash, MatchesTheImageBodyAtItsBaseAddress) {
  TempDir dir;
  const std::vector<std::uint8_t> body = Body(1024);
  // Base address: byte 10 counts 256, byte 11 counts 65536.
  const std::string path = WriteImage(dir, 0x13, 0x02, body, 1024);
  const std::uint32_t base = 0x021300;

  sim::SimFlash flash;
  std::string why;
  EXPECT_FALSE(flash.Matches(path, &why));
  EXPECT_NE(why.find("0x021300"), std::string::npos) << why;

  ASSERT_TRUE(flash.Program(base, body));
  EXPECT_TRUE(flash.Matches(path, &why)) << why;

  const std::uint8_t cleared[] = {0x00};
  // The last body byte is 1023 * 7 + 1 = 7162, or 0xFA after wrapping, so writing 0x00 changes it.
  // Its address is 0x021300 + 0x3FF = 0x0216FF.
  ASSERT_TRUE(flash.Program(base + 1023, cleared));
  EXPECT_FALSE(flash.Matches(path, &why));
  EXPECT_NE(why.find("0x0216ff"), std::string::npos) << why;
}

TEST(SimFlash, RefusesImagesItCannotCompare) {
  TempDir dir;
  // The flash stays erased and the images hold only 0xFF, so no refusal here can come from
  // differing bytes.
  sim::SimFlash flash;
  std::string why;
  EXPECT_FALSE(flash.Matches(dir.File("missing.kav"), &why));
  EXPECT_FALSE(why.empty());
  // The header promises more than the body holds.
  EXPECT_FALSE(
      flash.Matches(WriteImage(dir, 0, 0, std::vector<std::uint8_t>(256, 0xFF), 512), &why));
  EXPECT_NE(why.find("512"), std::string::npos) << why;
  // Base 0xFF0000 plus 128 KiB runs past 16 MiB.
  EXPECT_FALSE(flash.Matches(
      WriteImage(dir, 0x00, 0xFF, std::vector<std::uint8_t>(0x20000, 0xFF), 0x20000), nullptr));
  // An erased flash holds an all-0xFF image: the comparison reads lazily erased memory.
  EXPECT_TRUE(flash.Matches(WriteImage(dir, 0, 1, std::vector<std::uint8_t>(256, 0xFF), 256), &why))
      << why;
}

}  // namespace
