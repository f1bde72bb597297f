#pragma once

class QHttpServer;

namespace quiverly::sandbox
{

// The download page the sandbox's app-version answer points to: /downloads/<name> answers a small
// HTML page naming the build, so that the update notice's browser opens something in a demo.
void registerDownloadRoutes(QHttpServer& http);

} // namespace quiverly::sandbox
