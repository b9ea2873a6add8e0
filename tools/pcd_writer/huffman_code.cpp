#include "tools/pcd_writer/huffman_code.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <queue>
#include <stdexcept>

namespace pcdwriter {
namespace {

constexpr int longestCode = 16;

// A delta and how much it counts when the code lengths are chosen. The last
// symbol of every list is the reserved one, weight 0, which takes the
// all-ones code.
struct Symbol {
  int delta;
  std::uint64_t weight;
};

// Code lengths of a Huffman code for the weights (at least two symbols).
std::vector<int> huffmanLengths(const std::vector<Symbol>& symbols) {
  struct Node {
    std::uint64_t weight;
    std::size_t id;
    bool operator>(const Node& other) const {
      return weight != other.weight ? weight > other.weight : id > other.id;
    }
  };
  std::vector<std::size_t> parent(2 * symbols.size() - 1, 0);
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
  for (std::size_t i = 0; i < symbols.size(); ++i) queue.push({symbols[i].weight, i});
  std::size_t nextId = symbols.size();
  while (queue.size() > 1) {
    Node first = queue.top();
    queue.pop();
    Node second = queue.top();
    queue.pop();
    parent[first.id] = parent[second.id] = nextId;
    queue.push({first.weight + second.weight, nextId++});
  }
  const std::size_t root = nextId - 1;
  std::vector<int> lengths(symbols.size(), 0);
  for (std::size_t i = 0; i < symbols.size(); ++i)
    for (std::size_t node = i; node != root; node = parent[node]) ++lengths[i];
  return lengths;
}

// Halving the weights (but not below 1) flattens the tree until no code is
// longer than 16 bits; the reserved symbol keeps weight 0.
std::vector<int> limitedLengths(std::vector<Symbol> symbols) {
  for (;;) {
    std::vector<int> lengths = huffmanLengths(symbols);
    if (*std::max_element(lengths.begin(), lengths.end()) <= longestCode) return lengths;
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) symbols[i].weight = std::max<std::uint64_t>(1, symbols[i].weight / 2);
  }
}

// Canonical codes in order of length, the reserved symbol last among the
// longest: it then gets the all-ones code, and the others never do.
CodeTable canonicalTable(const std::vector<Symbol>& symbols, std::vector<int> lengths) {
  const std::size_t reserved = symbols.size() - 1;
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  auto deepest = std::find(lengths.begin(), lengths.end(), longest);
  std::swap(*deepest, lengths[reserved]);

  std::vector<std::size_t> order(symbols.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (lengths[a] != lengths[b]) return lengths[a] < lengths[b];
    return a != reserved && b == reserved;
  });
  CodeTable table;
  std::uint32_t code = 0;
  int previousLength = lengths[order.front()];
  for (std::size_t i : order) {
    code <<= lengths[i] - previousLength;
    previousLength = lengths[i];
    if (i != reserved) {
      table.entries.push_back({static_cast<std::int8_t>(symbols[i].delta), static_cast<std::uint8_t>(lengths[i]),
                               static_cast<std::uint16_t>(code << (longestCode - lengths[i]))});
    } else if (code != (1u << lengths[i]) - 1) {
      throw std::logic_error("huffman code: the reserved code is not all ones");
    }
    ++code;
  }
  return table;
}

// Every delta takes the entry of the nearest delta in the table; of two
// equally near, the smaller correction.
void mapDeltasToEntries(CodeTable& table) {
  for (int delta = -128; delta <= 127; ++delta) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < table.entries.size(); ++i) {
      int distance = std::abs(delta - table.entries[i].delta), bestDistance = std::abs(delta - table.entries[best].delta);
      if (distance < bestDistance ||
          (distance == bestDistance && std::abs(table.entries[i].delta) < std::abs(table.entries[best].delta)))
        best = i;
    }
    table.entryFor[delta + 128] = static_cast<std::uint16_t>(best);
  }
}

// Deltas by falling count; of equal counts, the smaller correction first.
std::vector<int> deltasByCount(const DeltaHistogram& histogram) {
  std::vector<int> deltas(256);
  std::iota(deltas.begin(), deltas.end(), -128);
  std::stable_sort(deltas.begin(), deltas.end(), [&](int a, int b) {
    if (histogram[a + 128] != histogram[b + 128]) return histogram[a + 128] > histogram[b + 128];
    return std::abs(a) < std::abs(b);
  });
  return deltas;
}

std::vector<Symbol> symbolsOf(const DeltaHistogram& histogram, TableShape shape) {
  std::vector<Symbol> symbols;
  const std::vector<int> ranked = deltasByCount(histogram);
  switch (shape) {
    case TableShape::fromHistogram:
      for (int delta = -128; delta <= 127; ++delta)
        if (histogram[delta + 128] > 0) symbols.push_back({delta, histogram[delta + 128]});
      if (symbols.empty()) symbols.push_back({0, 1});
      break;
    case TableShape::everyDelta:
      for (int delta = -128; delta <= 127; ++delta)
        symbols.push_back({delta, std::max<std::uint64_t>(1, histogram[delta + 128])});
      break;
    case TableShape::singleEntry:
      symbols.push_back({ranked.front(), 1});
      break;
    case TableShape::lengthLadder:
      for (int i = 0; i < longestCode; ++i) symbols.push_back({ranked[i], 0});
      break;
  }
  symbols.push_back({0, 0});  // the reserved symbol
  return symbols;
}

// Lengths 1, 2, ..., 16 in order of count, and the reserved symbol at 16:
// a complete code.
std::vector<int> ladderLengths() {
  std::vector<int> lengths;
  for (int length = 1; length <= longestCode; ++length) lengths.push_back(length);
  lengths.push_back(longestCode);
  return lengths;
}

}  // namespace

const CodeEntry& CodeTable::strongestEntry() const {
  return *std::max_element(entries.begin(), entries.end(), [](const CodeEntry& a, const CodeEntry& b) {
    return std::abs(a.delta) < std::abs(b.delta);
  });
}

CodeTable buildCodeTable(const DeltaHistogram& histogram, TableShape shape) {
  std::vector<Symbol> symbols = symbolsOf(histogram, shape);
  std::vector<int> lengths = shape == TableShape::lengthLadder ? ladderLengths() : limitedLengths(symbols);
  CodeTable table = canonicalTable(symbols, lengths);
  mapDeltasToEntries(table);
  return table;
}

CodeTable placeholderTable() {
  DeltaHistogram histogram{};
  histogram[128] = 1;
  return buildCodeTable(histogram, TableShape::singleEntry);
}

}  // namespace pcdwriter
