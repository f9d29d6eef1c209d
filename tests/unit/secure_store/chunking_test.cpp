#include "secure_store/chunking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace kestrova::secure_store {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

std::vector<std::size_t> piece_sizes(std::string_view value) {
  std::vector<std::size_t> sizes;
  for (auto piece : cut_into_pieces(value)) sizes.push_back(piece.size());
  return sizes;
}

TEST(CutIntoPieces, SizesAtTheLimitAndAtCharacterBoundaries) {
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Case {
    const char* name;
    std::string value;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"one byte", "x", {1}},
      {"exactly 1800", repeat("a", 1800), {1800}},
      {"1801", repeat("a", 1801), {1800, 1}},
      {"3601", repeat("a", 3601), {1800, 1800, 1}},
      {"2-byte char across the cut", repeat("a", 1799) + e_acute, {1799, 2}},
      {"2-byte char ending at the cut", repeat("a", 1798) + e_acute + "b", {1800, 1}},
      {"3-byte char across the cut (1 byte in)", repeat("a", 1799) + euro, {1799, 3}},
      {"3-byte char across the cut (2 bytes in)", repeat("a", 1798) + euro, {1798, 3}},
      {"4-byte char across the cut (3 bytes in)", repeat("a", 1797) + emoji, {1797, 4}},
      {"all 2-byte chars", repeat(e_acute, 1000), {1800, 200}},
      {"all 3-byte chars", repeat(euro, 1000), {1800, 1200}},
      {"all 4-byte chars", repeat(emoji, 1000), {1800, 1800, 400}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(piece_sizes(c.value), c.sizes) << c.name;
  }
}

TEST(CutIntoPieces, PiecesAreValidTextThatJoinsBackToTheValue) {
  // A mix of 1- to 4-byte characters so cuts land at every offset.
  std::string value;
  const char* units[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (int i = 0; value.size() < 100000; ++i) value += units[(i * 7 + i / 3) % 4];

  const auto pieces = cut_into_pieces(value);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(text::is_valid_utf8(pieces[i])) << i;
    EXPECT_LE(pieces[i].size(), kMaxPieceBytes) << i;
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), kMaxPieceBytes - 3) << i;
    }
    joined += pieces[i];
  }
  EXPECT_EQ(joined, value);
}

TEST(CutIntoPieces, BytesThatAreNotTextStillEndAfterFullPieces) {
  // 4000 continuation bytes: there is no character start to move back to.
  EXPECT_EQ(piece_sizes(std::string(4000, '\x80')), (std::vector<std::size_t>{1800, 1800, 400}));
}

TEST(ParseChunkIndex, AcceptsOnlyChunksAndAnUnsigned64BitNumber) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> count;
  };
  const std::vector<Case> cases = {
      {"chunks:3", 3},
      {"chunks:0", 0},
      {"chunks:+5", 5},
      {"chunks:007", 7},
      {"chunks:18446744073709551615", 18446744073709551615ULL},
      {"chunks:18446744073709551616", std::nullopt},
      {"chunks:", std::nullopt},
      {"chunks:+", std::nullopt},
      {"chunks:-1", std::nullopt},
      {"chunks:-0", std::nullopt},
      {"chunks:++1", std::nullopt},
      {"chunks: 3", std::nullopt},
      {"chunks:3 ", std::nullopt},
      {"chunks:0x1", std::nullopt},
      {"chunks:1e3", std::nullopt},
      {"Chunks:3", std::nullopt},
      {"chunks3", std::nullopt},
      {" chunks:3", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_chunk_index(c.text), c.count) << '"' << c.text << '"';
  }
}

TEST(ItemNames, IndexValueAndPieceNames) {
  EXPECT_EQ(chunk_index_value(0), "chunks:0");
  EXPECT_EQ(chunk_index_value(12), "chunks:12");
  EXPECT_EQ(piece_name("token", 0), "token#0");
  EXPECT_EQ(piece_name("a#b", 10), "a#b#10");
}

}  // namespace
}  // namespace kestrova::secure_store
