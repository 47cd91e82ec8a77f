/*
 * Looks up generic passwords through a replaceable store kept in one process-wide slot guarded by
 * a mutex. An empty slot is filled on first use with a store that finds nothing. Keychain takes
 * the current store when constructed and opens it, and its lookups turn status codes into an item,
 * a null pointer or an Error.
 */
#include "search/KeychainServices.h"

#include <mutex>

namespace KeychainServices {
namespace {

// Keeps nothing: polkit authenticates, no password is ever stored here.
class EmptyStore final : public Store {
 public:
  int32_t FindGenericPassword(const std::string&, const std::string&, ItemRecord&) const override {
    return kErrSecItemNotFound;
  }
};

std::mutex gStoreLock;
// Callers hold gStoreLock for as long as they use the returned reference.
std::shared_ptr<const Store>& storeSlot() {
  static std::shared_ptr<const Store> s;
  return s;
}

std::shared_ptr<const Store> currentStore() {
  std::lock_guard lock(gStoreLock);
  // Setting a null store therefore brings the empty one back at the next use.
  if (!storeSlot()) storeSlot() = std::make_shared<EmptyStore>();
  return storeSlot();
}

std::string messageFor(int32_t status) {
  switch (status) {
    case 0: return "No error.";
    case kErrSecItemNotFound: return "The specified item could not be found in the keychain.";
    case kErrSecNoDefaultKeychain: return "A default keychain could not be found.";
    default: return "Keychain error " + std::to_string(status) + ".";
  }
}

}  // namespace

Error::Error(int32_t status) : std::runtime_error(messageFor(status)), mStatus(status), mMessage(messageFor(status)) {}

const Store& DefaultStore() { return *currentStore(); }

void SetDefaultStoreForTesting(std::shared_ptr<const Store> store) {
  std::lock_guard lock(gStoreLock);
  storeSlot() = std::move(store);
}

std::string KeychainItem::Data() const { return mRecord.data; }

std::string KeychainItem::Attribute(uint32_t tag) const {
  // The loop runs to the end, so the last entry with a repeated tag wins; an absent tag gives "".
  std::string answer;
  for (const auto& [t, value] : mRecord.attributes)
    if (t == tag) answer = value;
  return answer;
}

// Shares ownership of the store, so replacing the default later leaves this object's lookups
// unchanged.
Keychain::Keychain() : mStore(currentStore()) {
  if (const int32_t status = mStore->Open(); status != 0) throw Error(status);
}

std::unique_ptr<KeychainItem> Keychain::FindGenericPasswordItem(const std::string& service,
                                                                const std::string& account) const {
  ItemRecord record;
  const int32_t status = mStore->FindGenericPassword(service, account, record);
  // Has to precede the general check, or a missing item would throw.
  if (status == kErrSecItemNotFound) return nullptr;
  if (status != 0) throw Error(status);
  return std::make_unique<KeychainItem>(std::move(record));
}

}  // namespace KeychainServices
