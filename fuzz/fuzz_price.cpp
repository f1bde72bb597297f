// The price reader over any text, with and without hints, and the currency and region readers.
// Input: the price text on the first line, a hint text on the second, then a page address.
#include "extraction/price_reader.h"
#include "fuzz_support.h"

using namespace quiverly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray rest = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(fuzz::takeLine(rest));
    const QString hint = QString::fromUtf8(fuzz::takeLine(rest));
    const QString address = QString::fromUtf8(rest);

    const PriceReading plain = PriceReader::read(text);
    (void)plain.amountTextIn(text);
    PriceHints hints;
    hints.currencyHint = hint;
    hints.region = PriceReader::regionFor(address, hint);
    hints.decimalSeparator = hint.isEmpty() ? QChar() : hint.front();
    const PriceReading hinted = PriceReader::read(text, hints);
    (void)hinted.amountTextIn(text);
    (void)PriceReader::amount(text);
    (void)PriceReader::currencyCode(text, hints.region);
    return 0;
}
