#pragma once
// The reference account server's users, kept in one JSON file of its data folder.
//
// File form: {"next_idx":"N","users":[{"idx","nam","usr","eml","qq","banned","pwd_hash"}...]},
// every value a string. Passwords are kept only as Argon2id hashes; the server checks them and
// never needs them back.

#include <optional>
#include <vector>

#include "platform/Types.h"

namespace tessarin::accountserver {

struct StoredUser {
    Text idx;
    Text nam;
    Text usr;
    Text eml;
    Text qq;
    bool banned = false;
    Text pwdHash;
};

class UserStore {
  public:
    // The file the users live in: dataFolder + "/users.json".
    explicit UserStore(Text dataFolder);

    // Reads the file; when it is missing, seeds it with the one demo user and writes it. False
    // when the file cannot be read as a user list or the seed cannot be written.
    bool Load(const StoredUser& demo, const Text& demoPassword);

    // The user with that account name.
    const StoredUser* FindByAccount(const Text& usr) const;
    // True when a user has that e-mail address or that account name (new accounts are named
    // after their address).
    bool IsEmailTaken(const Text& eml) const;

    // Adds a user with the next index and the password hash pwdHash (made by HashPassword) and
    // writes the file; the user as stored, or nothing when the file could not be written (the
    // store is then as before).
    std::optional<StoredUser> AddUser(const Text& nam, const Text& usr, const Text& pwdHash,
                                      const Text& eml, const Text& qq);

    const Text& Path() const { return path_; }

  private:
    bool Save() const;

    Text path_;
    std::vector<StoredUser> users_;
    long long nextIdx_ = 0;
};

// An Argon2id hash of password; empty when hashing failed.
Text HashPassword(const Text& password);
// True when password matches the hash.
bool CheckPassword(const Text& password, const Text& hash);

}  // namespace tessarin::accountserver
