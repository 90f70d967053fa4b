/*
 * Builds a fixed-size window with a folder tree inside a scroll area, a label panel on top and a
 * button panel just above a one-panel status bar. A QFileSystemModel rooted at "/" feeds the tree.
 * Each change of the tree's current node writes that node's path into the status bar's first
 * panel. "确定(&O)" then reads that panel text, not the tree, to fill the output folder field.
 * selectPath opens the tree down to a folder and makes it current, which updates the status bar
 * through the same change handler.
 */
#include "open_directory_dialog_form.h"

#include "batch_icon.h"
#include "form_font.h"
#include "status_bar.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Every other position is derived from this size: the status bar sits at y 361 - 20 = 341 and the
// button panel at 361 - 20 - 25 = 316.
const QSize kClientSize(392, 361);
const QString kRoot = QStringLiteral("/");

}  // namespace

// `outputFolderField` may be null; Button1Click then only closes the dialog.
TOpenDirectoryDialogForm::TOpenDirectoryDialogForm(QLineEdit* outputFolderField, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      outputFolderField_(outputFolderField)
{
    setObjectName(QStringLiteral("OpenDirectoryDialogForm"));
    setWindowTitle(tr("保存文件夹"));
    setWindowIcon(lumigrab::batch::batchIcon());
    setFont(formFont());
    setFixedSize(kClientSize);
    move(317, 286);
    createControls();

    // The root stands at the top, opened one level and selected, so the status bar starts
    // out with its path.
    const QModelIndex root = folders_->index(kRoot);
    ShellTreeView1->expand(root);
    // This already writes "/" to the status bar, because createControls connected currentChanged
    // before this line runs.
    ShellTreeView1->setCurrentIndex(root);
}

void TOpenDirectoryDialogForm::createControls()
{
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setGeometry(18, 34, 357, 272);
    ScrollBox1->setWidgetResizable(true);

    StatusBar1 = new TStatusBar({0}, this);
    StatusBar1->setGeometry(0, kClientSize.height() - 20, kClientSize.width(), 20);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(0, 0, kClientSize.width(), 25);
    Panel2 = new QFrame(this);
    // The button panel sits directly on top of the status bar.
    Panel2->setGeometry(0, kClientSize.height() - 20 - 25, kClientSize.width(), 25);

    Label1 = new QLabel(tr("选择保存文件的文件夹："), Panel1);
    Label1->move(18, 6);
    Label1->adjustSize();
    Button1 = new QPushButton(tr("确定(&O)"), Panel2);
    Button1->setGeometry(158, 0, 75, 25);
    Button2 = new QPushButton(tr("取消(&C)"), Panel2);
    Button2->setGeometry(271, 0, 75, 25);

    // Folders only, hidden ones left out; the model watches the folders it has read.
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // Reading starts at the same root that the constructor and selectPath look up by path.
    folders_->setRootPath(kRoot);

    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    ShellTreeView1 = new QTreeView;
    ShellTreeView1->setModel(folders_);
    // Only the name column stays visible; the model's other columns are hidden.
    for (int column = 1; column < folders_->columnCount(); ++column)
        ShellTreeView1->hideColumn(column);
    ShellTreeView1->header()->hide();
    ShellTreeView1->setIndentation(24);
    ShellTreeView1->setRootIsDecorated(false);
    ShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection stays as visible when the tree loses the focus.
    QPalette palette = ShellTreeView1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    ShellTreeView1->setPalette(palette);
    ScrollBox1->setWidget(ShellTreeView1);

    // A right click selects, as a left click does.
    connect(ShellTreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = ShellTreeView1->indexAt(at);
        // A right click on empty space changes nothing.
        if (index.isValid())
            ShellTreeView1->setCurrentIndex(index);
    });
    // The selection model exists only once setModel has run, so this connection must come after
    // it.
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TOpenDirectoryDialogForm::ShellTreeView1Change);
    connect(Button1, &QPushButton::clicked, this, &TOpenDirectoryDialogForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOpenDirectoryDialogForm::Button2Click);

    // The tree first, then the buttons in their order on the panel.
    QWidget::setTabOrder(ShellTreeView1, Button1);
    QWidget::setTabOrder(Button1, Button2);
}

QString TOpenDirectoryDialogForm::selectedPath() const
{
    const QModelIndex current = ShellTreeView1->currentIndex();
    return current.isValid() ? folders_->filePath(current) : QString();
}

void TOpenDirectoryDialogForm::selectPath(const QString& path)
{
    const QModelIndex index = folders_->index(path);
    // A path the model cannot find leaves the selection and the status bar as they were.
    if (!index.isValid())
        return;
    // Opens every ancestor up to the root so the node is visible before it becomes current.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ShellTreeView1->expand(above);
    ShellTreeView1->setCurrentIndex(index);
}

void TOpenDirectoryDialogForm::ShellTreeView1Change()
{
    // While the tree is being cleared no folder may be selected: the text stays as it was.
    const QString path = selectedPath();
    if (!path.isEmpty())
        StatusBar1->setPanelText(0, path);
}

void TOpenDirectoryDialogForm::Button1Click()
{
    // Takes the last non-empty path shown, so it is still a folder even when the tree has no
    // current node now.
    const QString chosen = StatusBar1->panelText(0);
    if (outputFolderField_ != nullptr && outputFolderField_->text() != chosen)
        outputFolderField_->setText(chosen);
    close();
}

void TOpenDirectoryDialogForm::Button2Click()
{
    // Cancel leaves the output folder field untouched.
    close();
}
