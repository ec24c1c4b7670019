#pragma once
// A credential store that lives in memory: for code and tests that need no real store.
// It can be told to refuse its next operations, to play a store that fails.

#include <map>
#include <utility>

#include "core/thread_safety.h"
#include "platform/credential_store.h"

namespace tavrine::platform {

class MemoryCredentialStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> read(const CredentialKey& key) override {
        MutexLock hold(lock_);
        if (failure_ && !only_writes_fail_) return error(*failure_);
        auto found = entries_.find({key.service, key.user});
        if (found == entries_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{found->second};
    }

    Status write(const CredentialKey& key, std::string_view secret) override {
        MutexLock hold(lock_);
        if (failure_) return error(*failure_);
        entries_[{key.service, key.user}] = std::string(secret);
        return {};
    }

    Status remove(const CredentialKey& key) override {
        MutexLock hold(lock_);
        if (failure_) return error(*failure_);
        entries_.erase({key.service, key.user});
        return {};
    }

    enum class Failing { Everything, WritesOnly };
    // From now on every operation (or every change) answers this text, until work_again.
    void fail_with(std::string text, Failing which = Failing::Everything) {
        MutexLock hold(lock_);
        failure_ = std::move(text);
        only_writes_fail_ = which == Failing::WritesOnly;
    }
    void work_again() {
        MutexLock hold(lock_);
        failure_.reset();
    }

private:
    Mutex lock_;
    std::map<std::pair<std::string, std::string>, std::string> entries_ GUARDED_BY(lock_);
    std::optional<std::string> failure_ GUARDED_BY(lock_);
    bool only_writes_fail_ GUARDED_BY(lock_) = false;
};

}  // namespace tavrine::platform
