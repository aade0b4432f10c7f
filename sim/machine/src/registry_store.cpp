/*
 * Keeps the registry in two hive files that several processes can share, each cached here as a
 * tree of keys. A public call parses its path and passes a lambda to Impl::Read or Impl::Modify,
 * which bring the cached tree up to date before running it. Modify also holds the hive's file lock
 * and stores a changed tree by writing a new file and renaming it over the old one. Keys carry
 * ids, so a reference to a deleted key is not mistaken for a newer key at the same path.
 */
#include "sim/machine/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "registry_store_tree.h"
#include "winerror.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace sim {

// The store's Impl holds these, so they stay out of the file-local namespace.
namespace registry {

// One hive as this process last read it, and the file it came from. Holding the file open keeps
// its inode from being reused, so an inode number that differs from ours on stat means another
// process has replaced the file.
struct HiveState {
  std::string name;
  std::string file;
  std::string lock_file;
  Hive hive;
  // False makes the next Refresh read the file again. It is also true for a missing file, which
  // counts as an empty hive with no descriptor.
  bool loaded = false;
  int fd = -1;
  // These four fields identify the file content last read or written; Refresh compares them with a
  // fresh stat.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  // Remembered with its text so that an unchanged malformed file gives the same error again
  // without another parse.
  bool corrupt = false;
  std::string corrupt_error;

  // An empty hive has only its root, with id 1, so new keys start at 2. Id 0 stays free because
  // references use it for "do not check".
  void Reset() {
    hive.next_id = 2;
    hive.root = std::make_unique<Node>();
    hive.root->id = 1;
    corrupt = false;
    corrupt_error.clear();
  }
  // Leaves the tree in place and only makes sure the next Refresh does not rely on it.
  void ForgetFile() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    loaded = false;
  }
};

}  // namespace registry

namespace {

// Windows counts names in UTF-16 units: "é" is two bytes in UTF-8 but one unit, and a character
// outside the basic plane is four bytes and two units.
uint32_t Utf16Length(const std::string& utf8) {
  return static_cast<uint32_t>(winplat::ToUtf16(utf8).size());
}

}  // namespace

struct RegistryStore::Impl {
  std::string dir;
  // Guards the hives and last_error. It is not recursive and is held while the lambdas run, so a
  // lambda must not call a public method of the store or ParseOrFail.
  std::mutex mutex;
  registry::HiveState hives[2];
  std::string last_error;

  // Compares exactly, so the parsed path must carry the hive name as the constructor spells it.
  registry::HiveState* HiveFor(const std::string& name) {
    for (auto& h : hives)
      if (h.name == name) return &h;
    return nullptr;
  }

  // The caller holds the mutex. Success does not clear the text, and lambdas return codes without
  // passing through here, so the text belongs to the last failure recorded, not necessarily to the
  // last call.
  uint32_t Fail(uint32_t code, const std::string& text) {
    last_error = text;
    return code;
  }

  // Brings the hive up to date with its file.
  uint32_t Refresh(registry::HiveState& h) {
    struct stat st;
    if (::stat(h.file.c_str(), &st) != 0) {
      // A missing file is an empty hive and not an error, which is how a new store begins. Other
      // stat errors must not look like an empty registry.
      if (errno != ENOENT)
        return Fail(ERROR_CANTREAD, "cannot stat " + h.file + ": " + std::strerror(errno));
      h.ForgetFile();
      h.Reset();
      h.loaded = true;
      return ERROR_SUCCESS;
    }
    // Size and time also count, for a file changed in place by hand.
    if (h.loaded && h.fd >= 0 && st.st_ino == h.ino && st.st_dev == h.dev && st.st_size == h.size &&
        st.st_mtim.tv_sec == h.mtime.tv_sec && st.st_mtim.tv_nsec == h.mtime.tv_nsec) {
      if (h.corrupt) return Fail(ERROR_REGISTRY_CORRUPT, h.corrupt_error);
      return ERROR_SUCCESS;
    }
    int fd = ::open(h.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // The file vanished between stat and open: start over, and either find it missing or read
      // its replacement.
      if (errno == ENOENT) return Refresh(h);
      return Fail(ERROR_CANTREAD, "cannot open " + h.file + ": " + std::strerror(errno));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
      // All bytes come from one descriptor, so a rename by another process during the loop does
      // not mix two versions.
      ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return Fail(ERROR_CANTREAD, "cannot read " + h.file + ": " + std::strerror(errno));
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    // Asks the open descriptor and not the path, which may already name a newer file. The recorded
    // identity thus belongs to the bytes just read.
    struct stat fst;
    ::fstat(fd, &fst);
    // The old descriptor is given up only after the read has succeeded. After an earlier failure
    // the old identity remains, still differs from the file's, and the next call tries again.
    h.ForgetFile();
    h.fd = fd;
    h.dev = fst.st_dev;
    h.ino = fst.st_ino;
    h.size = fst.st_size;
    h.mtime = fst.st_mtim;
    h.loaded = true;
    std::string error;
    // Parsing into a separate hive keeps a half-read tree out of the cache.
    registry::Hive parsed;
    if (!registry::Parse(bytes, &parsed, &error)) {
      h.Reset();
      h.corrupt = true;
      h.corrupt_error = "registry hive " + h.file + " is malformed: " + error;
      return Fail(ERROR_REGISTRY_CORRUPT, h.corrupt_error);
    }
    h.hive = std::move(parsed);
    h.corrupt = false;
    return ERROR_SUCCESS;
  }

  // Stores the whole hive; the caller holds the mutex and the file lock. The temporary file sits
  // beside the target because rename replaces a file in one step only within a filesystem.
  uint32_t Write(registry::HiveState& h) {
    static std::atomic<unsigned> counter{0};
    std::string bytes = registry::Serialize(h.hive);
    // The process id and counter keep writers apart, as in HKLM.hive.tmp.812.0.
    std::string tmp =
        h.file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      // The tree already contains the change that could not be stored, so it must be read again.
      h.ForgetFile();
      return Fail(ERROR_CANTWRITE, "cannot create " + tmp + ": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != bytes.size() || ::rename(tmp.c_str(), h.file.c_str()) != 0) {
      // The text is taken before close and unlink, which may change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      h.ForgetFile();  // what we hold in memory was not stored: read the file again next time
      return Fail(ERROR_CANTWRITE, "cannot write " + h.file + ": " + why);
    }
    // The new file's descriptor and identity become the cached ones, so the next Refresh
    // recognises this process's own write and skips the parse.
    struct stat st;
    ::fstat(fd, &st);
    if (h.fd >= 0) ::close(h.fd);
    h.fd = fd;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    h.size = st.st_size;
    h.mtime = st.st_mtim;
    return ERROR_SUCCESS;
  }

  // Runs `fn` on the up-to-date hive under the process lock (reads need no file lock: files are
  // replaced whole).
  uint32_t Read(const std::string& hive_name, const std::function<uint32_t(registry::Hive&)>& fn) {
    // Held until fn returns, so the nodes it works on cannot change under it. fn must not modify
    // the hive: nothing would store the change, yet later reads would see it.
    std::lock_guard<std::mutex> lock(mutex);
    registry::HiveState* h = HiveFor(hive_name);
    if (!h) return Fail(ERROR_BAD_PATHNAME, "unknown hive " + hive_name);
    uint32_t rc = Refresh(*h);
    return rc ? rc : fn(h->hive);
  }

  // Runs `fn` under the hive's exclusive file lock and stores the hive when fn reports a change.
  // A failing fn leaves the file alone; what it may have changed in memory is dropped.
  uint32_t Modify(const std::string& hive_name,
                  const std::function<uint32_t(registry::Hive&, bool*)>& fn) {
    std::lock_guard<std::mutex> lock(mutex);
    registry::HiveState* h = HiveFor(hive_name);
    if (!h) return Fail(ERROR_BAD_PATHNAME, "unknown hive " + hive_name);
    try {
      // Taken before Refresh, so the tree includes what other processes stored so far. Refreshing
      // first could let this write discard a change made in between.
      FileLock file_lock(h->lock_file, true);
      uint32_t rc = Refresh(*h);
      // A malformed hive stops here, so its file is not overwritten with the empty tree that
      // stands in for it.
      if (rc) return rc;
      bool changed = false;
      rc = fn(h->hive, &changed);
      if (rc) {
        if (changed) h->ForgetFile();
        return rc;
      }
      // Without a change the file is not rewritten.
      return changed ? Write(*h) : ERROR_SUCCESS;
    } catch (const std::exception& e) {
      // Covers a lock that cannot be taken and anything thrown while it is held.
      return Fail(ERROR_CANTOPEN, e.what());
    }
  }

  uint32_t ParseOrFail(const std::string& path, RegPath* out) {
    auto parsed = ParseRegPath(path);
    if (!parsed) {
      std::lock_guard<std::mutex> lock(mutex);  // called outside Read and Modify
      return Fail(ERROR_BAD_PATHNAME, "not a registry path: " + path);
    }
    *out = std::move(*parsed);
    return ERROR_SUCCESS;
  }
};

namespace {

// Walks the first `depth` components: the full count gives the key, one less its parent, and 0 the
// root. A missing level gives null.
registry::Node* Find(registry::Hive& hive, const RegPath& path, size_t depth) {
  registry::Node* node = hive.root.get();
  for (size_t i = 0; i < depth && node; ++i) node = node->Child(path.components[i]);
  return node;
}

// Finds the key a reference names, checking its identity when the reference carries one.
uint32_t ResolveKey(registry::Hive& hive, const RegPath& path, uint64_t id, registry::Node** out) {
  registry::Node* node = Find(hive, path, path.components.size());
  // A reference with an id was obtained from an existing key, so absence means it was deleted; a
  // plain path was simply not found.
  if (!node) return id ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
  // Something else now lives at this path: a key created again takes a new id from next_id.
  if (id && node->id != id) return ERROR_KEY_DELETED;
  *out = node;
  return ERROR_SUCCESS;
}

// Creates the missing keys of the path; `created` tells whether the last one is new.
registry::Node* CreatePath(registry::Hive& hive, const RegPath& path, bool* created,
                           bool* changed) {
  registry::Node* node = hive.root.get();
  *created = false;
  for (const auto& part : path.components) {
    // 255 characters of up to four UTF-8 bytes each make 1020 bytes. Levels made before an
    // overlong part are marked in `changed`, so Modify drops them when the caller returns an
    // error.
    if (part.size() > 255 * 4) return nullptr;
    registry::Node* child = node->Child(part);
    if (!child) {
      auto fresh = std::make_unique<registry::Node>();
      fresh->name = part;
      fresh->id = hive.next_id++;
      fresh->last_write = registry::NowFileTime();
      // Gaining a subkey changes the parent too, so both get the same time.
      node->last_write = fresh->last_write;
      child = fresh.get();
      // Children are stored under the folded name, so spellings that differ only in case reach one
      // key, while the node keeps the spelling it was created with.
      node->children.emplace(RegFoldCase(part), std::move(fresh));
      *changed = true;
      *created = true;
    } else {
      *created = false;
    }
    node = child;
  }
  return node;
}

void SetOn(registry::Node* node, const std::string& name, uint32_t type,
           std::vector<uint8_t> data) {
  // An existing value keeps its position and stored name; a new one goes to the end, so EnumValue
  // follows the order of creation.
  if (RegValue* v = node->Value(name)) {
    v->type = type;
    v->data = std::move(data);
  } else {
    node->values.push_back(RegValue{name, type, std::move(data)});
  }
  node->last_write = registry::NowFileTime();
}

// Removes a key and, when `tree` is set, everything below it. Without `tree` a key that has
// subkeys is refused.
uint32_t DeleteNode(registry::Hive& hive, const RegPath& path, uint64_t id, bool tree) {
  registry::Node* node = nullptr;
  if (uint32_t rc = ResolveKey(hive, path, id, &node)) return rc;
  if (path.components.empty()) return ERROR_ACCESS_DENIED;  // hive roots stay
  if (!tree && !node->children.empty()) return ERROR_ACCESS_DENIED;
  // The path is not empty here, so the subtraction cannot wrap, and the parent exists because its
  // child was just found.
  registry::Node* parent = Find(hive, path, path.components.size() - 1);
  // This destroys the node with its subtree, so `node` must not be used afterwards.
  parent->children.erase(RegFoldCase(node->name));
  parent->last_write = registry::NowFileTime();
  return ERROR_SUCCESS;
}

}  // namespace

// Creates the directory, throwing if that fails, and names the files. No hive is read until the
// first call that needs it.
RegistryStore::RegistryStore(Machine& machine) : impl_(std::make_unique<Impl>()) {
  impl_->dir = machine.StatePath("registry");
  fs::create_directories(impl_->dir);
  const char* names[2] = {"HKLM", "HKU"};
  for (int i = 0; i < 2; ++i) {
    impl_->hives[i].name = names[i];
    impl_->hives[i].file = impl_->dir + "/" + names[i] + ".hive";
    impl_->hives[i].lock_file = impl_->dir + "/" + names[i] + ".lock";
  }
}

// HiveState has no destructor of its own, so the held descriptors are closed here.
RegistryStore::~RegistryStore() {
  for (auto& h : impl_->hives) h.ForgetFile();
}

std::string RegistryStore::LastError() const {
  // The text is copied under the lock. With several threads it may come from another thread's
  // failure.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->last_error;
}

// Must build the same name as the constructor; the argument is not checked.
std::string RegistryStore::HiveFile(const std::string& hive) const {
  return impl_->dir + "/" + hive + ".hive";
}

// Looks the key up by path alone and returns its id in the reference, which lets later calls
// notice a deletion. A null ref makes this a plain existence test.
uint32_t RegistryStore::OpenKey(const std::string& path, RegKeyRef* ref) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(path, &p)) return rc;
  return impl_->Read(p.hive, [&](registry::Hive& hive) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, 0, &node)) return rc;
    if (ref) *ref = RegKeyRef{path, node->id};
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

uint32_t RegistryStore::CreateKey(const std::string& path, RegKeyRef* ref, bool* created) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(path, &p)) return rc;
  // Most creations find the key already there: try that without the file lock first.
  RegKeyRef found;
  // The answer may be out of date by the time Modify has the lock. That does no harm, since
  // CreatePath walks the path again and makes only what is missing.
  if (OpenKey(path, &found) == ERROR_SUCCESS) {
    if (ref) *ref = found;
    if (created) *created = false;
    return ERROR_SUCCESS;
  }
  return impl_->Modify(p.hive, [&](registry::Hive& hive, bool* changed) {
    bool is_new = false;
    registry::Node* node = CreatePath(hive, p, &is_new, changed);
    if (!node) return static_cast<uint32_t>(ERROR_INVALID_PARAMETER);
    // The outputs are filled before the hive is stored, so they count only when the call returns
    // success.
    if (ref) *ref = RegKeyRef{path, node->id};
    if (created) *created = is_new;
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

bool RegistryStore::KeyExists(const std::string& path) {
  return OpenKey(path) == ERROR_SUCCESS;
}

// Removes a key without subkeys; its values go with it. A key with subkeys gives
// ERROR_ACCESS_DENIED and the file is not rewritten.
uint32_t RegistryStore::DeleteKey(const RegKeyRef& key) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Modify(p.hive, [&](registry::Hive& hive, bool* changed) {
    uint32_t rc = DeleteNode(hive, p, key.id, false);
    *changed = rc == ERROR_SUCCESS;
    return rc;
  });
}

// Like DeleteKey, but takes the subkeys along. The whole removal is stored in one write, so other
// processes do not see it half done.
uint32_t RegistryStore::DeleteTree(const RegKeyRef& key) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Modify(p.hive, [&](registry::Hive& hive, bool* changed) {
    uint32_t rc = DeleteNode(hive, p, key.id, true);
    *changed = rc == ERROR_SUCCESS;
    return rc;
  });
}

uint32_t RegistryStore::QueryKeyInfo(const RegKeyRef& key, RegKeyInfo* info) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Read(p.hive, [&](registry::Hive& hive) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, key.id, &node)) return rc;
    // Filled locally and copied out at the end, so a failed lookup leaves the caller's structure
    // as it was. Name lengths are in UTF-16 units without a terminator, data lengths in bytes.
    RegKeyInfo out;
    out.subkeys = static_cast<uint32_t>(node->children.size());
    for (const auto& [folded, child] : node->children)
      out.max_subkey_name = std::max(out.max_subkey_name, Utf16Length(child->name));
    out.values = static_cast<uint32_t>(node->values.size());
    for (const auto& v : node->values) {
      out.max_value_name = std::max(out.max_value_name, Utf16Length(v.name));
      out.max_value_data = std::max(out.max_value_data, static_cast<uint32_t>(v.data.size()));
    }
    out.last_write = node->last_write;
    *info = out;
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

uint32_t RegistryStore::EnumKey(const RegKeyRef& key, uint32_t index, std::string* name,
                                uint64_t* last_write) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Read(p.hive, [&](registry::Hive& hive) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, key.id, &node)) return rc;
    // Also keeps std::advance within the container. An index is a position at the time of the
    // call, so keys added or removed between calls can shift the ones that follow.
    if (index >= node->children.size()) return static_cast<uint32_t>(ERROR_NO_MORE_ITEMS);
    auto it = node->children.begin();
    std::advance(it, index);
    if (name) *name = it->second->name;
    if (last_write) *last_write = it->second->last_write;
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

std::vector<std::string> RegistryStore::SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  RegPath p;
  // A nonzero code means the path did not parse. An empty result therefore stands for a bad path,
  // a missing key or a key without subkeys alike.
  if (impl_->ParseOrFail(path, &p)) return names;
  impl_->Read(p.hive, [&](registry::Hive& hive) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, 0, &node)) return rc;
    for (const auto& [folded, child] : node->children) names.push_back(child->name);
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
  return names;
}

uint32_t RegistryStore::SetValue(const RegKeyRef& key, const std::string& name, uint32_t type,
                                 const void* data, size_t size) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Null data gives an empty value whatever size says. The copy is made before any lock is taken.
  std::vector<uint8_t> copy(bytes, bytes + (bytes ? size : 0));
  return impl_->Modify(p.hive, [&](registry::Hive& hive, bool* changed) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, key.id, &node)) return rc;
    // Moving is fine because Modify runs the lambda at most once.
    SetOn(node, name, type, std::move(copy));
    *changed = true;
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

// ERROR_FILE_NOT_FOUND stands for a missing value, and for a missing key when the reference has no
// id. A null `value` only tests for presence.
uint32_t RegistryStore::GetValue(const RegKeyRef& key, const std::string& name, RegValue* value) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Read(p.hive, [&](registry::Hive& hive) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, key.id, &node)) return rc;
    RegValue* v = node->Value(name);
    if (!v) return static_cast<uint32_t>(ERROR_FILE_NOT_FOUND);
    if (value) *value = *v;
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

uint32_t RegistryStore::DeleteValue(const RegKeyRef& key, const std::string& name) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Modify(p.hive, [&](registry::Hive& hive, bool* changed) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, key.id, &node)) return rc;
    RegValue* v = node->Value(name);
    if (!v) return static_cast<uint32_t>(ERROR_FILE_NOT_FOUND);
    // The pointer's distance from data() is the index to erase: for the third value v - data() is
    // 2. Later values move down by one, which shifts their EnumValue indexes.
    node->values.erase(node->values.begin() + (v - node->values.data()));
    node->last_write = registry::NowFileTime();
    *changed = true;
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

uint32_t RegistryStore::EnumValue(const RegKeyRef& key, uint32_t index, RegValue* value) {
  RegPath p;
  if (uint32_t rc = impl_->ParseOrFail(key.path, &p)) return rc;
  return impl_->Read(p.hive, [&](registry::Hive& hive) {
    registry::Node* node = nullptr;
    if (uint32_t rc = ResolveKey(hive, p, key.id, &node)) return rc;
    // Reaching the end is a normal result: Values counts up until this code comes back.
    if (index >= node->values.size()) return static_cast<uint32_t>(ERROR_NO_MORE_ITEMS);
    if (value) *value = node->values[index];
    return static_cast<uint32_t>(ERROR_SUCCESS);
  });
}

// Goes through a batch, so missing keys of the path are created. The overload taking a RegKeyRef
// fails on a missing key instead.
uint32_t RegistryStore::SetValue(const std::string& path, const std::string& name, uint32_t type,
                                 const std::vector<uint8_t>& data) {
  RegistryBatch batch;
  batch.SetValue(path, name, type, data);
  return Apply(batch);
}

uint32_t RegistryStore::SetString(const std::string& path, const std::string& name,
                                  const std::string& utf8, uint32_t type) {
  return SetValue(path, name, type, RegStringData(utf8));
}

uint32_t RegistryStore::SetDword(const std::string& path, const std::string& name, uint32_t value) {
  return SetValue(path, name, kRegDword, RegDwordData(value));
}

uint32_t RegistryStore::SetMultiString(const std::string& path, const std::string& name,
                                       const std::vector<std::string>& strings) {
  return SetValue(path, name, kRegMultiSz, RegMultiStringData(strings));
}

std::optional<RegValue> RegistryStore::GetValue(const std::string& path, const std::string& name) {
  RegValue v;
  // A missing key, a missing value and a failed read all become nullopt.
  if (GetValue(RegKeyRef{path}, name, &v) != ERROR_SUCCESS) return std::nullopt;
  return v;
}

std::optional<std::string> RegistryStore::GetString(const std::string& path,
                                                    const std::string& name) {
  auto v = GetValue(path, name);
  // Other types are refused instead of being read as text. An expandable string comes back without
  // its percent names being expanded here.
  if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return std::nullopt;
  return RegDataToString(v->data);
}

std::optional<uint32_t> RegistryStore::GetDword(const std::string& path, const std::string& name) {
  auto v = GetValue(path, name);
  if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
  // The data is little-endian: bytes 78 56 34 12 give 0x12345678. The top byte is made unsigned
  // first, since shifting 0x80 by 24 would not fit a signed int.
  return static_cast<uint32_t>(v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) |
                               (static_cast<uint32_t>(v->data[3]) << 24));
}

std::vector<RegValue> RegistryStore::Values(const std::string& path) {
  std::vector<RegValue> out;
  RegValue v;
  // Each step takes the lock anew, so this is no snapshot: a value deleted meanwhile can make the
  // loop skip another. An error also ends the loop, leaving the values read so far.
  for (uint32_t i = 0; EnumValue(RegKeyRef{path}, i, &v) == ERROR_SUCCESS; ++i) out.push_back(v);
  return out;
}

uint32_t RegistryStore::Apply(const RegistryBatch& batch) {
  // Group the changes by hive, keeping their order within each hive.
  std::vector<std::pair<std::string, std::vector<std::pair<const RegistryBatch::Op*, RegPath>>>>
      groups;
  for (const auto& op : batch.ops_) {
    RegPath p;
    // Every path is parsed before any hive is touched, so one bad path leaves the whole batch
    // unapplied.
    if (uint32_t rc = impl_->ParseOrFail(op.path, &p)) return rc;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == p.hive; });
    if (it == groups.end()) {
      groups.push_back({p.hive, {}});
      it = groups.end() - 1;
    }
    // Keeps a pointer into batch.ops_, so the batch must stay unchanged until this call returns.
    it->second.push_back({&op, std::move(p)});
  }
  for (const auto& group : groups) {
    const auto& ops = group.second;  // a plain reference: lambdas capture no structured binding
    // One Modify for each hive means one lock and at most one write. Changes to HKLM, HKU and HKLM
    // again make two groups. A failure drops its own group's changes, but a hive stored before it
    // stays stored.
    uint32_t rc = impl_->Modify(group.first, [&](registry::Hive& hive, bool* changed) {
      for (const auto& [op, path] : ops) {
        if (op->kind == RegistryBatch::Op::kDeleteTree) {
          // Deletes by path with no id check. A key that is already absent counts as deleted and
          // does not stop the batch.
          uint32_t r = DeleteNode(hive, path, 0, true);
          if (r == ERROR_SUCCESS)
            *changed = true;
          else if (r != ERROR_FILE_NOT_FOUND)
            return r;
          continue;
        }
        bool created = false;
        // Creates the path for every kind except a delete; setting a value needs its key to exist
        // first.
        registry::Node* node = CreatePath(hive, path, &created, changed);
        if (!node) return static_cast<uint32_t>(ERROR_INVALID_PARAMETER);
        if (op->kind == RegistryBatch::Op::kSet) {
          SetOn(node, op->value.name, op->value.type, op->value.data);
          *changed = true;
        }
      }
      return static_cast<uint32_t>(ERROR_SUCCESS);
    });
    if (rc) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace sim
