#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace quiverly::sandbox
{

// The answer of the AI emulators: reads the product out of an extraction prompt the way a capable
// model does, and writes it as the JSON object such a model returns ("name", "description", "sku",
// "price" as a number, "currency" as a code, "brand", "category", "imageUrls" as absolute
// addresses; members without a value left out).
//
// Sources, most reliable first: the JSON-LD line (also when the prompt cut it short), the
// microdata line, the Open Graph line, then the page text: the name is what stands before the
// first price or the first sentence of the description, after any breadcrumb; the price is the
// first amount written with a currency; the reference follows a "SKU:"-like label or has the shape
// of one (ORB-7). Logos, icons and banners are left out of the pictures.
QString standInProductJson(const QString& prompt);
// The same for a request whose schema names the fields (name and description, in order): the
// answer has every one of them, null where the page says nothing, as a model bound to the schema
// writes it.
QString standInProductJson(const QString& prompt, const QList<QPair<QString, QString>>& schemaFields);

} // namespace quiverly::sandbox
