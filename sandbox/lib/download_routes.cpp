/*
 * Registers one GET route, /downloads/<arg>, whose handler answers any name with a small UTF-8
 * HTML page that shows the name, HTML-escaped so markup in it stays text, as both title and
 * heading.
 */
#include "download_routes.h"

#include <QHttpServer>
#include <QHttpServerResponse>

namespace quiverly::sandbox
{

void registerDownloadRoutes(QHttpServer& http)
{
    http.route(QStringLiteral("/downloads/<arg>"), QHttpServerRequest::Method::Get, [](const QString& name) {
        const QString page
            = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                             "<body><h1>%1</h1><p>Sandbox download page: no installer is served "
                             "here.</p></body></html>")
                  .arg(name.toHtmlEscaped());
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8());
    });
}

} // namespace quiverly::sandbox
