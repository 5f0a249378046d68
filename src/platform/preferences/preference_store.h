#pragma once
// The per-user key-value store: one JSON file, read once per process and answered from memory
// afterwards, rewritten whole on every write. The app sees only the members whose key starts
// with the store prefix, under their key without it; the others are kept and written back.

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace platform {

class PreferenceStore : public QObject {
    Q_OBJECT
public:
    // Members of the file that belong to the app start with this.
    static constexpr char prefix[] = "quenapp.";

    // Continues with the process's one store, loading it first when there is none. `then`
    // runs in a later pass of the event loop, inside the guard, unless `context` is gone by
    // then. Calls made while a load runs wait for that load. When it fails, each of them fails
    // with its error and no store remains, so the next call loads again. Without the host's
    // registration of the store, the call fails with ServiceNotRegisteredError. `context`
    // must not be null.
    static void obtain(QObject *context, std::function<void(PreferenceStore &)> then);

    // Drops the store, a running load and its waiting calls, so the next obtain loads anew.
    // Only for tests.
    static void resetForTesting();

    // The real stored under the key, or nothing when the key is absent. Throws
    // PreferenceTypeError for any other kind of value, a whole number included.
    std::optional<double> getDouble(const QString &key) const;

    // Stores the real: reads see it as soon as this returns. The file is rewritten in a later
    // pass; `done` then learns whether that worked, unless `context` is gone by then. A failed
    // rewrite prints its reason on standard output and keeps the value in memory.
    void setDouble(const QString &key, double value, QObject *context,
                   std::function<void(bool)> done = {});

private:
    PreferenceStore(nlohmann::ordered_json fileImage, QObject *parent);
    bool writeFile() const;

    // Loads the file and answers every call that waits for the load.
    static void runLoad();

    // Every member of the file, with its full key, in file order.
    nlohmann::ordered_json m_fileImage;
    // The app's members, without the prefix.
    nlohmann::ordered_json m_appView;
};

} // namespace platform
