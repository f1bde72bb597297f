#pragma once

// A product repository whose answers the test scripts, recording what it was asked to save.
#include "product/product_repository.h"
#include <QCoroTimer>

#include <QList>

#include <exception>
#include <variant>

namespace quiverly::test
{

class FakeProductRepository final : public ProductRepository
{
public:
    struct Call {
        ProductValues values;
        ProductAttributes attributes;
    };
    // One scripted answer: a value to return or an exception to throw.
    using Answer = std::variant<QJsonValue, std::exception_ptr>;

    explicit FakeProductRepository(RepositoryKind kind = RepositoryKind::Backend)
        : m_kind(kind)
    {
    }

    RepositoryKind kind() const override { return m_kind; }
    QString typeName() const override { return QStringLiteral("FakeProductRepository"); }

    QCoro::Task<QJsonValue> createProduct(
        ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> /*context*/) override
    {
        calls.append(Call{std::move(values), std::move(attributes)});
        if (answerLater) {
            // The answer comes from the event loop: the page can change meanwhile.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        // Without a scripted answer the product counts as saved.
        const Answer answer = answers.isEmpty() ? Answer(QJsonValue(1)) : answers.takeFirst();
        if (const auto* error = std::get_if<std::exception_ptr>(&answer)) {
            std::rethrow_exception(*error);
        }
        co_return std::get<QJsonValue>(answer);
    }

    QCoro::Task<> logout() override
    {
        ++logoutCount;
        if (failLogout) {
            throw std::runtime_error("logout failed");
        }
        co_return;
    }

    QList<Answer> answers;
    QList<Call> calls;
    int logoutCount = 0;
    bool failLogout = false;
    bool answerLater = false;

private:
    RepositoryKind m_kind;
};

} // namespace quiverly::test
