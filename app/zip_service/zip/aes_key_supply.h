// Keys for the members of an AES-encrypted ZIP, made ahead on cores the
// compression leaves idle. WinZip AES derives a new key for every member
// (PBKDF2, 1,000 rounds), which costs more than compressing a small file;
// a key needs only the password and a fresh salt, so it can be made before
// its member is read, even while the sources are still being walked.
#pragma once

#include "crypto/zip_crypto.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zip_service {

class AesKeySupply {
public:
    // With no threads, take() derives every key itself.
    AesKeySupply(crypto::AesStrength strength, std::string_view password, std::size_t threads);
    // Waits for the keys being made, then wipes what is left.
    ~AesKeySupply();
    AesKeySupply(const AesKeySupply&) = delete;
    AesKeySupply& operator=(const AesKeySupply&) = delete;

    // How many keys will be taken in all. Until this is said, keys are made
    // up to the stock's limit.
    void expect(std::size_t count);

    // A key made ahead, or, when none is ready, one derived now on the
    // calling thread. Each key is handed out once, with its own salt.
    crypto::AesKeys take();

private:
    void make_keys();

    const crypto::AesStrength _strength;
    std::string _password;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<crypto::AesKeys> _ready;
    // Keys made or being made, by the threads or by take().
    std::size_t _started = 0;
    std::size_t _wanted;
    std::size_t _making = 0;
    bool _closing = false;
    std::vector<std::thread> _threads;
};

} // namespace zip_service
