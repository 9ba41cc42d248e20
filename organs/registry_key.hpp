#pragma once
// A registry key opened for reading, closed when dropped.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorv::organs {

enum class RegistryRoot { local_machine, current_user, users };

class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(void* raw) : raw_(raw) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  RegistryKey(RegistryKey&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
      close();
      raw_ = std::exchange(other.raw_, nullptr);
    }
    return *this;
  }
  ~RegistryKey() { close(); }

  [[nodiscard]] bool opened() const { return raw_ != nullptr; }
  [[nodiscard]] void* get() const { return raw_; }  // an HKEY

 private:
  void close();
  void* raw_ = nullptr;
};

// Opens `subkey` below `root` for reading; the key is not opened when the call fails.
RegistryKey open_registry_key(RegistryRoot root, std::string_view subkey);
RegistryKey open_registry_key(const RegistryKey& parent, std::string_view subkey);

// The names of the direct subkeys, in the order the system gives them. The
// listing ends at the first failure, a name longer than 511 units included, or
// after `limit` names.
std::vector<std::string> list_subkeys(const RegistryKey& key,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());

// The names of the key's values (not their data), the same way.
std::vector<std::string> list_value_names(const RegistryKey& key, std::size_t limit);

// A value read into eight bytes whatever its type; none when the call fails
// (a missing value, or one longer than eight bytes).
std::optional<std::uint64_t> read_qword_value(const RegistryKey& key, std::string_view name);

}  // namespace quorv::organs
