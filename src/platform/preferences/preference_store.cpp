/*
 * Keeps one store per process, made by a deferred load. obtain records each caller as a Waiter in
 * the registry and posts a single runLoad. runLoad reads and checks the file through
 * loadFileImage, then either builds the store under the registry's host and posts it to each
 * waiter, or posts the load's error to each. The store keeps the full file image and the
 * prefix-stripped app view in step; setDouble changes both and posts writeFile, which rewrites the
 * whole image.
 */
#include "platform/preferences/preference_store.h"

#include "platform/async.h"
#include "platform/guard.h"
#include "platform/preferences/json_text.h"
#include "platform/preferences/locator.h"
#include "platform/preferences/preference_errors.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view storePrefix = PreferenceStore::prefix;

// A call to obtain that waits for the load; the QPointer turns null when the context is destroyed,
// and such a waiter is skipped.
struct Waiter {
    QPointer<QObject> context;
    std::function<void(PreferenceStore &)> then;
};

// The process's store and the load that makes it. The host object is the context of the
// load and of the store's own steps; dropping it drops them.
struct Registry {
    QPointer<QObject> host;
    QPointer<PreferenceStore> store;
    // True from the posting of runLoad until it starts, so that calls made meanwhile add waiters
    // without posting a second load.
    bool loading = false;
    std::vector<Waiter> waiters;

    QObject *ensureHost()
    {
        // A host deleted by resetForTesting reads as null through the QPointer, so a new one is
        // made.
        if (!host)
            host = new QObject(QCoreApplication::instance());
        return host;
    }
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

void printLine(const std::string &line)
{
    // Store messages go to standard output, unlike reportUnhandled's standard error.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

nlohmann::ordered_json loadFileImage()
{
    const auto located = locatePreferenceFile();
    // No folder for the file, a missing file and, further down, an empty file all give an empty
    // store rather than an error.
    if (!located)
        return nlohmann::ordered_json::object();
    const QString path = QString::fromStdU16String(*located);
    if (!QFileInfo::exists(path))
        return nlohmann::ordered_json::object();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PreferenceFileError("cannot read " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PreferenceFileError("cannot read " + path.toStdString() + ": " +
                                  file.errorString().toStdString());
    if (bytes.isEmpty())
        return nlohmann::ordered_json::object();

    // Stateless: the whole buffer is decoded at once, and hasError reports any invalid sequence in
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is taken as a QString.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw PreferenceFormatError(path.toStdString() + " is not valid UTF-8");
    // JSON text has no byte-order mark; nlohmann would skip one silently.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw PreferenceFormatError(path.toStdString() +
                                    " is not valid JSON: it starts with a byte-order mark");

    nlohmann::ordered_json image;
    try {
        image = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::ordered_json::exception &e) {
        throw PreferenceFormatError(path.toStdString() + " is not valid JSON: " + e.what());
    }
    // Any other JSON value is a file that holds no preferences.
    if (!image.is_object())
        return nlohmann::ordered_json::object();
    // Checked for every top-level member, whether it carries the store prefix or not.
    for (const auto &[key, value] : image.items())
        if (value.is_null())
            throw PreferenceFormatError(path.toStdString() + ": the value of \"" + key +
                                        "\" is null");
    return image;
}

} // namespace

void PreferenceStore::runLoad()
{
    Registry &r = registry();
    r.loading = false;
    // The list is emptied before loading. A failed load therefore leaves no waiters and a null
    // store behind, and the next obtain posts a new load.
    std::vector<Waiter> waiters = std::exchange(r.waiters, {});

    nlohmann::ordered_json image;
    try {
        image = loadFileImage();
    } catch (...) {
        // Each waiting operation fails on its own, so each is reported.
        const std::exception_ptr error = std::current_exception();
        // Each waiter whose context still lives gets the error rethrown in a call posted to that
        // context.
        for (const Waiter &waiter : waiters)
            if (waiter.context)
                post(waiter.context, [error] { std::rethrow_exception(error); });
        return;
    }

    r.store = new PreferenceStore(std::move(image), r.ensureHost());
    for (Waiter &waiter : waiters)
        if (waiter.context)
            post(waiter.context, [store = r.store, then = std::move(waiter.then)] {
                // The store is captured as a QPointer, so a store deleted before the posted call
                // runs skips then.
                if (store)
                    then(*store);
            });
}

PreferenceStore::PreferenceStore(nlohmann::ordered_json fileImage, QObject *parent)
    : QObject(parent), m_fileImage(std::move(fileImage)),
      m_appView(nlohmann::ordered_json::object())
{
    // "quenapp.volume" appears as "volume"; members without the prefix stay only in the file
    // image.
    for (const auto &[key, value] : m_fileImage.items())
        if (std::string_view(key).starts_with(storePrefix))
            m_appView[key.substr(storePrefix.size())] = value;
}

void PreferenceStore::obtain(QObject *context, std::function<void(PreferenceStore &)> then)
{
    // Checked on each call, before the registry, so a missing registration fails in the caller's
    // context even when a store exists.
    if (!PlatformServices::instance().preferenceStore) {
        post(context, [] { throw ServiceNotRegisteredError("preference store"); });
        return;
    }
    Registry &r = registry();
    // An existing store is still handed over in a later pass, never during the call.
    if (r.store) {
        post(context, [store = r.store, then = std::move(then)] {
            if (store)
                then(*store);
        });
        return;
    }
    r.waiters.push_back({context, std::move(then)});
    if (r.loading)
        return;
    r.loading = true;
    post(r.ensureHost(), [] { runLoad(); });
}

void PreferenceStore::resetForTesting()
{
    Registry &r = registry();
    // Deleting the host also deletes the store, its child, so the store's QPointer reads null
    // afterwards.
    delete r.host;
    r.loading = false;
    r.waiters.clear();
}

std::optional<double> PreferenceStore::getDouble(const QString &key) const
{
    const auto it = m_appView.find(key.toStdString());
    if (it == m_appView.end())
        return std::nullopt;
    // A whole number fails here: a stored 1 throws, while a stored 1.0 reads as 1.0.
    if (!it->is_number_float())
        throw PreferenceTypeError("the value stored under \"" + key.toStdString() + "\" is " +
                                  std::string(it->type_name()) + ", not a real");
    return it->get<double>();
}

void PreferenceStore::setDouble(const QString &key, double value, QObject *context,
                                std::function<void(bool)> done)
{
    const std::string name = key.toStdString();
    m_appView[name] = value;
    // Both copies change together: reads use the app view, and the file is written from the image
    // under the prefixed key. A new key goes at the end of the ordered image; an existing one
    // keeps its place.
    m_fileImage[std::string(storePrefix) + name] = value;
    post(this, [this, context = QPointer<QObject>(context), done = std::move(done)] {
        // Each set posts its own write of the whole current image, so two sets made in one pass
        // each write both values.
        const bool ok = writeFile();
        if (done && context)
            post(context, [done, ok] { done(ok); });
    });
}

bool PreferenceStore::writeFile() const
{
    try {
        const auto located = locatePreferenceFile();
        if (!located) {
            printLine("Unable to determine where to write preferences.");
            return false;
        }
        const QString path = QString::fromStdU16String(*located);
        const QString folder = QFileInfo(path).absolutePath();
        // The folder is made again if it went away since the load.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw PreferenceFileError("cannot create the folder " + folder.toStdString());

        // A NaN or an infinity makes this throw std::domain_error, which the catch below turns
        // into a printed line and false.
        const std::string text = toCompactJson(m_fileImage);
        // The new content goes to a file beside the old one and replaces it in one rename, so
        // a crash or a full disk leaves the previous content rather than a cut-off file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw PreferenceFileError("cannot write " + path.toStdString() + ": " +
                                      file.errorString().toStdString());
        if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()))
            throw PreferenceFileError("cannot write " + path.toStdString() + ": " +
                                      file.errorString().toStdString());
        if (!file.commit())
            throw PreferenceFileError("cannot write " + path.toStdString() + ": " +
                                      file.errorString().toStdString());
        return true;
    } catch (const std::exception &e) {
        printLine(std::string("Error saving preferences to disk: ") + e.what());
        return false;
    }
}

} // namespace platform
