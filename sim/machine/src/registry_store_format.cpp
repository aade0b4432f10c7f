// Reading and writing hive files. The reader checks every length against the bytes left, so a
// truncated or damaged file is reported, never trusted.
#include <chrono>
#include <cstring>

#include "registry_store_tree.h"

namespace sim::registry {

namespace {

// Turns a hive, a tree of keys with their values, into one byte string and back. Serialize writes
// a header and lets PutNode recurse from the root; Parse runs a Reader over the bytes while
// ReadNode rebuilds the tree in the same field order, so both sides must change together. The
// Reader's steps return false on failure, which lets callers chain them and stop at the first
// problem.
constexpr char kHiveMagic[8] = {'S', 'I', 'M', 'H', 'I', 'V', 'E', '1'};
constexpr uint32_t kVersion = 1;
constexpr int kMaxDepth = 512;  // as deep as Windows lets keys nest

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutBytes(std::string& out, const void* data, size_t size) {
  PutU32(out, static_cast<uint32_t>(size));
  out.append(static_cast<const char*>(data), size);
}

void PutNode(std::string& out, const Node& node) {
  PutBytes(out, node.name.data(), node.name.size());
  PutU64(out, node.id);
  PutU64(out, node.last_write);
  PutU32(out, static_cast<uint32_t>(node.values.size()));
  for (const auto& v : node.values) {
    PutBytes(out, v.name.data(), v.name.size());
    PutU32(out, v.type);
    PutBytes(out, v.data.data(), v.data.size());
  }
  PutU32(out, static_cast<uint32_t>(node.children.size()));
  // The folded map key is not written; ReadNode derives it again from the child's name.
  for (const auto& [folded, child] : node.children) PutNode(out, *child);
}

class Reader {
 public:
  explicit Reader(const std::string& bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), begin_(p_) {}

  bool U32(uint32_t* v) {
    if (end_ - p_ < 4) return Fail("truncated");
    *v = 0;
    // The cast through uint8_t matters where char is signed: a byte of 0x80 would otherwise widen
    // to 0xFFFFFF80 and set the higher bits.
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
    p_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    if (end_ - p_ < 8) return Fail("truncated");
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
    p_ += 8;
    return true;
  }
  bool Bytes(std::string* s) {
    uint32_t n = 0;
    if (!U32(&n)) return false;
    // Compares the length with the bytes left instead of computing p_ + n, which could point past
    // the buffer.
    if (static_cast<size_t>(end_ - p_) < n) return Fail("length past the end of the file");
    s->assign(p_, n);
    p_ += n;
    return true;
  }
  bool Raw(void* out, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return Fail("truncated");
    std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  bool AtEnd() const { return p_ == end_; }
  size_t Offset() const { return static_cast<size_t>(p_ - begin_); }
  // Keeps the first error only, with the offset where it arose, and returns false so that it can
  // end a condition or a return statement.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(Offset());
    return false;
  }
  const std::string& Error() const { return error_; }

 private:
  const char* p_;
  const char* end_;
  const char* begin_;
  std::string error_;
};

bool ReadNode(Reader& r, Node* node, int depth, uint64_t next_id) {
  // The root is depth 0, so a key at depth 512 is still accepted. The limit also bounds the
  // recursion that a file can cause.
  if (depth > kMaxDepth) return r.Fail("keys nested too deep");
  if (!r.Bytes(&node->name) || !r.U64(&node->id) || !r.U64(&node->last_write)) return false;
  // Identities run from 1 to next_id - 1, which keeps the hive's counter ahead of the keys it
  // already holds.
  if (node->id == 0 || node->id >= next_id) return r.Fail("bad key identity");
  // The root is exempt and may be nameless. A backslash separates path components, so no component
  // could match a name containing one.
  if (depth > 0 && (node->name.empty() || node->name.find('\\') != std::string::npos))
    return r.Fail("bad key name");
  uint32_t count = 0;
  if (!r.U32(&count)) return false;
  // The count is not used to reserve memory; an absurd one fails as soon as the bytes run out.
  for (uint32_t i = 0; i < count; ++i) {
    RegValue v;
    std::string data;
    if (!r.Bytes(&v.name) || !r.U32(&v.type) || !r.Bytes(&data)) return false;
    v.data.assign(data.begin(), data.end());
    if (node->Value(v.name)) return r.Fail("duplicate value name");
    node->values.push_back(std::move(v));
  }
  if (!r.U32(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    auto child = std::make_unique<Node>();
    if (!ReadNode(r, child.get(), depth + 1, next_id)) return false;
    std::string folded = RegFoldCase(child->name);
    if (node->children.count(folded)) return r.Fail("duplicate key name");
    node->children.emplace(std::move(folded), std::move(child));
  }
  return true;
}

}  // namespace

// The child is owned by the map, so the pointer holds until that child is removed; adding siblings
// does not move it.
Node* Node::Child(const std::string& name) const {
  auto it = children.find(RegFoldCase(name));
  return it == children.end() ? nullptr : it->second.get();
}

// The result points into the values vector, so adding or removing values can invalidate it.
RegValue* Node::Value(const std::string& name) {
  std::string folded = RegFoldCase(name);
  for (auto& v : values)
    if (v.name.size() == name.size() && RegFoldCase(v.name) == folded) return &v;
  return nullptr;
}

std::string Serialize(const Hive& hive) {
  std::string out(kHiveMagic, sizeof(kHiveMagic));
  PutU32(out, kVersion);
  // Parse reads this word but accepts any content.
  PutU32(out, 0);
  PutU64(out, hive.next_id);
  PutNode(out, *hive.root);
  return out;
}

// The tree is built aside and handed over only on success, so a failure leaves hive->root as it
// was. hive->next_id is read in place and may have changed by then.
bool Parse(const std::string& bytes, Hive* hive, std::string* error) {
  Reader r(bytes);
  char magic[8];
  uint32_t version = 0, flags = 0;
  auto root = std::make_unique<Node>();
  bool ok =
      r.Raw(magic, sizeof(magic)) &&
      (std::memcmp(magic, kHiveMagic, sizeof(kHiveMagic)) == 0 || r.Fail("not a hive file")) &&
      r.U32(&version) &&
      (version == kVersion || r.Fail("unknown hive version " + std::to_string(version))) &&
      r.U32(&flags) && r.U64(&hive->next_id) && ReadNode(r, root.get(), 0, hive->next_id) &&
      (r.AtEnd() || r.Fail("unexpected bytes after the root key"));
  if (!ok) {
    if (error) *error = r.Error();
    return false;
  }
  hive->root = std::move(root);
  return true;
}

uint64_t NowFileTime() {
  using namespace std::chrono;
  // Windows file times count 100 ns steps from 1601, and the constant is the distance to 1970. One
  // second after the Unix epoch gives 10000000 steps, so 116444736010000000.
  auto since_unix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(since_unix / 100) + 116444736000000000ull;
}

}  // namespace sim::registry
