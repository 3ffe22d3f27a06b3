#pragma once
// The track list at the left of the lower area: one row per track with mute, solo, level,
// name and a small waveform; a press selects, a drag reorders, a right-click opens the track's
// options (duplicate, rename, replace audio, reveal, whole-rack copy and paste, remove). The
// panel draws the card, header and drop well; its rows live in a scrolling viewport and are
// painted and hit-tested from one TrackRowLayout each.

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/TrackRef.h"
#include "ui/CachedCardBody.h"
#include "ui/TrackRowLayout.h"

#include <functional>
#include <memory>

namespace velun
{

class SessionFace;

/** The pointer while a track row is dragged to a new place. */
juce::MouseCursor::StandardCursorType getRowReorderCursor() noexcept;

class StemListPanel : public juce::Component,
                      public juce::FileDragAndDropTarget
{
public:
    static constexpr int expandedRowHeight = TrackRowLayout::expandedHeight;
    static constexpr int collapsedRowHeight = TrackRowLayout::collapsedHeight;

    class RowsContainer : public juce::Component
    {
    public:
        /** The rename call-out: a text field and a SAVE button. */
        class TrackRenamePopover : public juce::Component
        {
        public:
            TrackRenamePopover (const juce::String& initialName, std::function<void (const juce::String&)> onCommit);

            /** Hands the text to onCommit, then closes the call-out box around it. */
            void commitAndDismiss();
            juce::TextEditor& getTextEditor() noexcept { return editor; }

            void mouseMove (const juce::MouseEvent&) override;
            void mouseDown (const juce::MouseEvent&) override;
            void paint (juce::Graphics&) override;
            void resized() override;

        private:
            juce::Rectangle<float> getSaveBounds() const;
            void dismiss();

            juce::TextEditor editor;
            std::function<void (const juce::String&)> onCommit;
            juce::Point<float> lastMousePos { -100.0f, -100.0f };

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackRenamePopover)
        };

        explicit RowsContainer (StemListPanel& owner);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        void openTrackOptionsMenu (int row, juce::Rectangle<int> screenArea);
        /** What a chosen item of the track options menu does to `track`, the track the menu was
            opened for, wherever it is by then (0 or less, or a track that has left: nothing). */
        void applyTrackOptionsResult (const TrackRef& track, int result);
        /** Opens the rename call-out for the row; returns it, or null when the row has no track. */
        TrackRenamePopover* openRenamePopoverForRow (int row);
        void promptReplaceAudioForRow (int row);
        /** What the replace prompt does with the chosen file: it replaces the audio of the track
            that was on `row` when the prompt opened, wherever that track is by then, and does
            nothing when it was removed meanwhile. */
        std::function<void (const juce::File&)> makeReplaceAudioHandler (int row);

        void drawReorderInsertionLine (juce::Graphics&, int count, int rowHeight, float width) const;

        int getDropIndex() const noexcept { return dropIndex; }
        bool isDragging() const noexcept { return dragging; }

    private:
        int rowHeight() const noexcept;
        void paintExpandedRow (juce::Graphics&, int i, int selected, bool mapMode);
        void paintCollapsedRow (juce::Graphics&, int i, int selected, bool mapMode);
        void selectRow (int row, bool arm, juce::Point<float> pos);
        void afterListChanged (bool bringSelectedIntoView);
        void applyReplaceAudioResult (const TrackRef& track, const juce::File& file);

        StemListPanel* owner;
        int hoveredRow = -1;
        bool hoverOptions = false;
        int dragFromIndex = -1;
        int dropIndex = -1;
        bool dragging = false;
        juce::Point<float> mouseDownPos;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowsContainer)
    };

    explicit StemListPanel (SessionFace& session);
    ~StemListPanel() override;

    //==============================================================================
    std::function<void()> onStemsChanged, onAddAudioRequested, onCollapsedChanged;
    /** Dropped paths that did not become tracks (a folder, a file that does not decode). */
    std::function<void (const juce::StringArray&)> onFilesRefused;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void ensureSelectedRowVisible();
    bool hasAnySolo() const;
    /** Width and height of the rows for the current list and viewport. */
    void sizeRows();

    juce::Viewport& getViewport() noexcept { return viewport; }
    RowsContainer& getRowsContainer() noexcept { return rows; }
    SessionFace& getSession() noexcept { return session; }

    static void drawSidebarToggleIcon (juce::Graphics&, juce::Rectangle<float> r, bool collapsed, juce::Colour c);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Repaints what the session moved since the last call: a row's level light alone when only
        it changed, the whole list when a track, its mute or solo, the selection or map mode did.
        The editor's poll calls it every tick; nothing moved, nothing is repainted. */
    void repaintWhatMoved();

private:
    friend class RowsContainer;

    /** What a row showed at the last poll. */
    struct DrawnRow
    {
        TrackRef track;
        bool muted = false, soloed = false;
        juce::uint32 light = 0;
        bool operator== (const DrawnRow& o) const noexcept
        {
            return track == o.track && muted == o.muted && soloed == o.soloed && light == o.light;
        }
    };
    std::vector<DrawnRow> drawnRows, rowsNow;
    int drawnSelected = -1;
    bool drawnMapMode = false, drawnCollapsed = false, drawnKnown = false;

    juce::Rectangle<float> getAddBounds() const;
    juce::Rectangle<float> getToggleBounds() const;
    juce::Rectangle<float> getSoloOffBounds() const;
    void notifyStemsChanged();

    SessionFace& session;
    juce::Viewport viewport;
    RowsContainer rows;
    std::unique_ptr<juce::FileChooser> replaceChooser;
    bool collapsed = false, hoverAdd = false, hoverToggle = false, fileDragOver = false;
    theme::CachedCardBody body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemListPanel)
};

} // namespace velun
