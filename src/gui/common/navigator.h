#pragma once

#include <QHash>
#include <QStackedWidget>

#include <functional>

namespace quiverly
{

// Stack of screens with named routes ("/", "/login", "/home"): replace, push, pop and
// reset-to-route. A replaced or popped screen is deleted.
class Navigator final : public QStackedWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Navigator)

public:
    using ScreenFactory = std::function<QWidget*()>;

    explicit Navigator(QWidget* parent = nullptr);

    void registerRoute(const QString& route, ScreenFactory factory);
    bool hasRoute(const QString& route) const { return m_routes.contains(route); }

    // Replaces the top screen by the screen of `route` (or by `screen`).
    void replaceWithRoute(const QString& route);
    void replace(QWidget* screen, const QString& route = {});
    void pushRoute(const QString& route);
    void push(QWidget* screen, const QString& route = {});
    // Removes the top screen; the only screen is never popped.
    void pop();
    // Removes every screen and shows `route` alone.
    void resetToRoute(const QString& route);

    // Route of the top screen, empty for a screen shown without one.
    QString currentRoute() const;
    QWidget* currentScreen() const { return currentWidget(); }

Q_SIGNALS:
    void routeChanged(const QString& route);

private:
    QWidget* build(const QString& route) const;
    void removeScreen(QWidget* screen);

    QHash<QString, ScreenFactory> m_routes;
};

} // namespace quiverly
