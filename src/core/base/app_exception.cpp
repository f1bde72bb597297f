/*
 * Implements the text form of AppException, plus two helpers that classify or describe an
 * exception_ptr. The helpers rethrow the exception inside a try block and catch it by type.
 */
#include "base/app_exception.h"

namespace quiverly
{

AppException::AppException(QString message)
    : m_message(std::move(message))
{
}

QString AppException::typeName() const
{
    return QStringLiteral("Exception");
}

QString AppException::toString() const
{
    return typeName() + QStringLiteral(": ") + m_message;
}

const char* AppException::what() const noexcept
{
    // The text is built on the first call only; later calls return the same buffer, so the pointer
    // stays valid while the exception lives.
    if (m_what.isEmpty()) {
        // Lazily built: typeName() is virtual and cannot be called from the constructor.
        const_cast<AppException*>(this)->m_what = toString().toUtf8();
    }
    return m_what.constData();
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        // Rethrowing is the only way to inspect the type held by an exception_ptr.
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.isCancellation();
    } catch (...) {
        return false;
    }
}

QString describeException(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("Exception: unknown error");
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        // Other standard exceptions get the generic prefix, so every description reads "Type:
        // message".
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

} // namespace quiverly
