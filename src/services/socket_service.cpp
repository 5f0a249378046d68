/*
 * Creates the backend connection from a URL and token, either the process-wide one from the
 * configuration or one made for a given backend. The token travels as a query parameter of the
 * manager, and the URL's path picks the namespace. Connect and disconnect are logged to stdout;
 * on, emit and dispose pass straight to the namespace socket.
 */
#include "services/socket_service.h"

#include "config/app_config.h"

#include <cstdio>

namespace {

// Used when the configuration has no BACKEND_URL.
const QString defaultBackendUrl = QStringLiteral("http://127.0.0.1:3009");

void printLine(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string namespaceOf(const QUrl &url)
{
    const QString path = url.path();
    // A URL without a path, such as the default one, uses the root namespace "/".
    return path.isEmpty() ? std::string("/") : path.toStdString();
}

std::shared_ptr<sio::Manager> managerFor(const QUrl &url, const QString &token,
                                         sio::ManagerOptions options)
{
    // Replaces any query the options carried; an unset API_TOKEN gives an empty token.
    options.query = {{QStringLiteral("token"), token}};
    return sio::Manager::forUrl(url, std::move(options));
}

} // namespace

SocketService *SocketService::_instance = nullptr;

SocketService &SocketService::instance()
{
    if (!_instance)
        _instance = _internal();
    return *_instance;
}

SocketService *SocketService::_internal()
{
    const ConfigEntries &entries = AppConfig::instance().entries();
    const QUrl url(entries.value(QStringLiteral("BACKEND_URL")).value_or(defaultBackendUrl));
    const QString token = entries.value(QStringLiteral("API_TOKEN")).value_or(QString());
    return new SocketService(url, token);
}

SocketService::SocketService(const QUrl &url, const QString &token, sio::ManagerOptions options)
    : m_manager(managerFor(url, token, std::move(options))),
      socket(m_manager->socket(namespaceOf(url)))
{
    socket->on("connect", [](const sio::HandlerArgument &) { printLine("Connected to backend"); });
    socket->on("disconnect",
               [](const sio::HandlerArgument &) { printLine("Disconnected from backend"); });
}

void SocketService::on(const QString &event, Handler handler)
{
    socket->on(event.toStdString(), std::move(handler));
}

void SocketService::emit(const QString &event, std::shared_ptr<const sio::Json> data)
{
    socket->emit(event.toStdString(), std::move(data));
}

void SocketService::emit(const QString &event, sio::Json data)
{
    emit(event, std::make_shared<const sio::Json>(std::move(data)));
}

void SocketService::dispose()
{
    socket->dispose();
}
