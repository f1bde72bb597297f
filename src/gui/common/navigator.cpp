/*
 * Keeps a stack of screens in a QStackedWidget, with the last added widget on top, and builds
 * screens for named routes from registered factories. Each screen carries its route in a dynamic
 * property, which currentRoute() reads back and routeChanged reports after each push and pop.
 */
#include "gui/common/navigator.h"

#include "base/log.h"

namespace quiverly
{

namespace
{
constexpr const char* kRouteProperty = "quiverlyRoute";
}

Navigator::Navigator(QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

void Navigator::registerRoute(const QString& route, ScreenFactory factory)
{
    // Registering a route again replaces its factory.
    m_routes.insert(route, std::move(factory));
}

QWidget* Navigator::build(const QString& route) const
{
    const auto it = m_routes.constFind(route);
    if (it == m_routes.constEnd()) {
        qCWarning(lcApp).noquote() << QStringLiteral("Unknown route ") + route;
        return nullptr;
    }
    // The factory must return a widget: the result is used without a null check.
    QWidget* screen = (*it)();
    screen->setProperty(kRouteProperty, route);
    return screen;
}

void Navigator::removeScreen(QWidget* screen)
{
    removeWidget(screen);
    // deleteLater lets a screen that started the navigation finish handling its current event
    // first.
    screen->deleteLater();
}

void Navigator::replaceWithRoute(const QString& route)
{
    if (QWidget* screen = build(route)) {
        replace(screen, route);
    }
}

void Navigator::replace(QWidget* screen, const QString& route)
{
    QWidget* old = currentWidget();
    // The new screen is pushed before the old one is removed, so the stack is never empty in
    // between.
    push(screen, route);
    if (old) {
        removeScreen(old);
    }
}

void Navigator::pushRoute(const QString& route)
{
    if (QWidget* screen = build(route)) {
        push(screen, route);
    }
}

void Navigator::push(QWidget* screen, const QString& route)
{
    if (!route.isEmpty()) {
        screen->setProperty(kRouteProperty, route);
    }
    setCurrentIndex(addWidget(screen));
    screen->setFocus();
    Q_EMIT routeChanged(currentRoute());
}

void Navigator::pop()
{
    if (count() <= 1) {
        return;
    }
    removeScreen(widget(count() - 1));
    setCurrentIndex(count() - 1);
    Q_EMIT routeChanged(currentRoute());
}

void Navigator::resetToRoute(const QString& route)
{
    QWidget* screen = build(route);
    if (!screen) {
        return;
    }
    // The stack is cleared only after the build succeeded, so an unknown route leaves it as it
    // was.
    while (count() > 0) {
        removeScreen(widget(0));
    }
    push(screen, route);
}

QString Navigator::currentRoute() const
{
    const QWidget* screen = currentWidget();
    return screen ? screen->property(kRouteProperty).toString() : QString();
}

} // namespace quiverly
