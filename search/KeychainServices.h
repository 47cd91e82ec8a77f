#pragma once
// KeychainServices — read access to the user's store of secrets, as the
// relaunch as root asks it for stored administrator credentials (a generic
// password item whose service is "Zelvane": its account attribute the user
// name, its data the password).
//
// On Linux no such store is used: polkit authenticates the user itself and
// the application never asks for, stores or sees an administrator password.
// The default keychain is therefore a store that keeps nothing: every
// lookup answers "no item" (errSecItemNotFound), so App::GetUnpw answers
// nothing and the authentication agent asks. The object layer stands as the
// callers know it (Keychain, KeychainItem, Error), over a small Store
// interface; tests give it a store of their own.
//
// GUI thread only; every call is synchronous.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace KeychainServices {

/// OSStatus values the callers see.
inline constexpr int32_t kErrSecItemNotFound = -25300;
inline constexpr int32_t kErrSecNoDefaultKeychain = -25307;

/// A four-character attribute tag ('acct' is the account name).
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t kAccountTag = FourCC("acct");

/// A failure of the store: its status and the text for it.
class Error : public std::runtime_error {
 public:
  explicit Error(int32_t status);
  int32_t ErrorNumber() const { return mStatus; }
  const std::string& Message() const { return mMessage; }

 private:
  int32_t mStatus;
  std::string mMessage;
};

/// One stored item: its attributes in order (tag, raw bytes) and its data.
struct ItemRecord {
  std::vector<std::pair<uint32_t, std::string>> attributes;
  std::string data;
};

/// Where items live. Find answers the status: 0 with the record filled, or
/// a failure status (kErrSecItemNotFound when there is no such item).
class Store {
 public:
  virtual ~Store() = default;
  virtual int32_t FindGenericPassword(const std::string& service, const std::string& account,
                                      ItemRecord& out) const = 0;
  /// 0, or the status that opening the store failed with.
  virtual int32_t Open() const { return 0; }
};

/// The process's default store; by default one that keeps nothing. Tests
/// replace it (null restores the default).
const Store& DefaultStore();
void SetDefaultStoreForTesting(std::shared_ptr<const Store> store);

class KeychainItem {
 public:
  explicit KeychainItem(ItemRecord record) : mRecord(std::move(record)) {}
  /// The item's secret data, byte for byte (no text encoding applied).
  std::string Data() const;
  /// The value of the attribute `tag`, raw bytes; a later attribute with
  /// the same tag replaces an earlier one; "" when the item has none.
  std::string Attribute(uint32_t tag) const;

 private:
  ItemRecord mRecord;
};

class Keychain {
 public:
  /// The user's default keychain; throws Error when it cannot be opened.
  Keychain();
  /// The generic-password item of `service` (an empty account matches any),
  /// or null when there is none. Other failures throw Error.
  std::unique_ptr<KeychainItem> FindGenericPasswordItem(const std::string& service, const std::string& account) const;

 private:
  std::shared_ptr<const Store> mStore;
};

}  // namespace KeychainServices
