#include "tray/ShotTrayModel.h"

#include "tray/engine/ImageImport.h"

#include <algorithm>

namespace vantrel {

ShotTrayModel::ShotTrayModel(QObject* parent) : ShotTrayHost(parent) {}

ShotTrayModel::~ShotTrayModel() = default;

void ShotTrayModel::setSelection(const std::optional<QUuid>& id)
{
    if (id && std::ranges::none_of(shots_, [&id](const ShotItem& shot) { return shot.id == *id; }))
        return;
    setSelectionValue(id);
}

void ShotTrayModel::setSelectionValue(std::optional<QUuid> id)
{
    if (selection_ == id)
        return;
    selection_ = id;
    emit selectionChanged();
}

void ShotTrayModel::add(const QList<ShotSource>& sources)
{
    QList<ShotItem> added;
    for (const ShotSource& source : sources)
        if (!source.image.isNull())
            added.append(ShotItem::make(source));
    if (added.isEmpty())
        return;
    shots_.append(added);
    emit shotsChanged();
    if (!selection_)
        setSelectionValue(added.constFirst().id);
}

QHash<QString, int> ShotTrayModel::sourceCounts() const
{
    QHash<QString, int> counts;
    for (const ShotItem& shot : shots_)
        if (shot.sourcePath)
            ++counts[*shot.sourcePath];
    return counts;
}

int ShotTrayModel::removeAll(const QString& sourcePath)
{
    if (sourcePath.isEmpty())
        return 0;
    const QString path = ShotItem::standardizedPath(sourcePath);
    const auto matches = [&path](const ShotItem& shot) { return shot.sourcePath == path; };
    const bool selectionGoes = selection_ && std::ranges::any_of(shots_, [this, &matches](const ShotItem& shot) {
                                   return shot.id == *selection_ && matches(shot);
                               });
    const auto removed = static_cast<int>(shots_.removeIf(matches));
    if (removed == 0)
        return 0;
    emit shotsChanged();
    if (selectionGoes)
        setSelectionValue(shots_.isEmpty() ? std::nullopt : std::optional<QUuid>(shots_.constFirst().id));
    return removed;
}

void ShotTrayModel::addShotAndSelect(const QImage& image, const QString& sourcePath)
{
    const qsizetype before = shots_.size();
    add({ShotSource{image, sourcePath}});
    if (shots_.size() > before)
        setSelectionValue(shots_.constLast().id);
}

void ShotTrayModel::decodeImage(const QString& path, DecodeDone done)
{
    ImageImport::decodeImage(path, this, std::move(done));
}

} // namespace vantrel
