/*
 * Keeps the user list in memory and mirrors it to one JSON file, which Save rewrites whole after
 * each addition. Load must succeed before the other calls, since it fills both the list and the
 * next index. The two password functions hold no state of the store, so hashing can be done apart
 * from it and AddUser given the finished hash.
 */
#include "tools/account-server/UserStore.h"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "json/JsonObject.h"
#include "platform/Files.h"

namespace tessarin::accountserver {
namespace {

// Enough to make a stolen file expensive to guess from, cheap enough for a test server.
constexpr unsigned long long kHashOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
// 16 MiB for each hash being computed, so hashes running at the same time add up.
constexpr size_t kHashMemory = 16u * 1024u * 1024u;

Text Member(const JsonObject& document, const std::string& path) {
    return document.GetText(path);
}

}  // namespace

Text HashPassword(const Text& password) {
    // Calling this again is harmless: sodium_init returns 1 when it has already run, and only a
    // negative result is a failure.
    if (sodium_init() < 0)
        return {};
    // The string carries its own salt and cost settings, so CheckPassword needs nothing else and
    // hashes made under other limits still verify.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), kHashOps, kHashMemory) != 0)
        return {};
    return hash;
}

bool CheckPassword(const Text& password, const Text& hash) {
    if (hash.empty() || sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

UserStore::UserStore(Text dataFolder) : path_(std::move(dataFolder) + "/users.json") {}

bool UserStore::Load(const StoredUser& demo, const Text& demoPassword) {
    const std::optional<Bytes> content = ReadFileIfPresent(path_);
    if (!content) {
        // A file that exists but could not be read must not be overwritten by the seed.
        if (PathExists(path_))
            return false;
        StoredUser seed = demo;
        seed.pwdHash = HashPassword(demoPassword);
        if (seed.pwdHash.empty())
            return false;
        users_ = {seed};
        // The demo idx must be a decimal number; "0" makes the next index 1.
        nextIdx_ = std::stoll(seed.idx) + 1;
        return Save();
    }
    JsonObject document;
    if (!document.Parse(*content) || document.GetType() != JsonObject::kTypeObject ||
        document.GetType("users") != JsonObject::kTypeArray)
        return false;
    users_.clear();
    long long next = 0;
    const int count = document.GetCount("users");
    for (int i = 0; i < count; ++i) {
        const std::string at = "users[" + std::to_string(i) + "].";
        StoredUser user;
        user.idx = Member(document, at + "idx");
        user.nam = Member(document, at + "nam");
        user.usr = Member(document, at + "usr");
        user.eml = Member(document, at + "eml");
        user.qq = Member(document, at + "qq");
        user.banned = Member(document, at + "banned") == "true";
        user.pwdHash = Member(document, at + "pwd_hash");
        // An entry without idx or usr, or with an idx that is no number, is left out of the list,
        // and so out of the file at the next Save.
        if (user.idx.empty() || user.usr.empty())
            continue;
        try {
            next = std::max(next, std::stoll(user.idx) + 1);
        } catch (...) {
            continue;
        }
        users_.push_back(std::move(user));
    }
    try {
        // The stored number can only raise the result: with users 0 and 4, a next_idx of "9" gives
        // 9, while "3" or unreadable text gives 5.
        next = std::max(next, std::stoll(Member(document, "next_idx")));
    } catch (...) {
    }
    nextIdx_ = next;
    return true;
}

// The pointer leads into users_, so it holds only until the next AddUser or Load.
const StoredUser* UserStore::FindByAccount(const Text& usr) const {
    for (const StoredUser& user : users_) {
        if (user.usr == usr)
            return &user;
    }
    return nullptr;
}

bool UserStore::IsEmailTaken(const Text& eml) const {
    for (const StoredUser& user : users_) {
        if (user.eml == eml || user.usr == eml)
            return true;
    }
    return false;
}

std::optional<StoredUser> UserStore::AddUser(const Text& nam, const Text& usr, const Text& pwdHash,
                                             const Text& eml, const Text& qq) {
    StoredUser user{std::to_string(nextIdx_), nam, usr, eml, qq, false, pwdHash};
    if (user.pwdHash.empty())
        return std::nullopt;
    // Save writes users_ and nextIdx_, so both change first and are put back if writing fails.
    users_.push_back(user);
    ++nextIdx_;
    if (!Save()) {
        users_.pop_back();
        --nextIdx_;
        return std::nullopt;
    }
    return user;
}

bool UserStore::Save() const {
    JsonObject document;
    document.SetText("next_idx", std::to_string(nextIdx_));
    // Load insists on an array here, so it is created even when there are no users.
    document.SetRaw("users", "[]");
    for (const StoredUser& user : users_) {
        JsonObject item;
        item.SetText("idx", user.idx);
        item.SetText("nam", user.nam);
        item.SetText("usr", user.usr);
        item.SetText("eml", user.eml);
        item.SetText("qq", user.qq);
        item.SetText("banned", user.banned ? "true" : "false");
        item.SetText("pwd_hash", user.pwdHash);
        document.Push(item.ToText(), "users", true);
    }
    return WriteFileBytes(path_, document.ToText(), FileAccess::OwnerOnly).Ok();
}

}  // namespace tessarin::accountserver
