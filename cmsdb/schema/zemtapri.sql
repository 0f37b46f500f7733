-- Structure of the private database template "zemtapri.db". A user's own file
-- "zemtapri<user id>.db" is a copy of the template made when the user is
-- created or first needs it, so everything here exists in every user's file.
--
-- The connection sends every statement that names a "ZEMTATMPR_" table or a
-- data table of the private bands (table ids 000000000020 to 000000000049,
-- and ZEMTA_TBLATT00000000002x) to the user's file. Statements only, as in
-- zemtacom.sql; types follow the same rule (number columns INTEGER).

PRAGMA user_version = 1;

-- Copies of the common column tables. A user's view columns are joined with
-- them here, in the user's file, because a statement never spans two files.
-- Same shape as in zemtacom.sql; make-db.sh fills them from the common file.
CREATE TABLE ZEMTATM_COLUMN (
  TABLE_ID     TEXT    NOT NULL,
  COLUMN_ID    INTEGER NOT NULL,
  COLUMN_TYPE  INTEGER,
  COLUMN_LEN   INTEGER,
  NOCHG        TEXT,
  MUSTCHK      TEXT,
  PKEY         TEXT,
  UNIQ         TEXT,
  NAME_A       TEXT,
  NAME_O       TEXT,
  PREVAL       TEXT,
  COLUMN_ATTR  TEXT,
  NOTE         TEXT,
  SEQNO        INTEGER,
  REGIST_DATE  TEXT,
  UPDATE_DATE  TEXT,
  PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

CREATE TABLE ZEMTATM_LCOLUMN (
  TABLE_ID   TEXT    NOT NULL,
  COLUMN_ID  INTEGER NOT NULL,
  LANG_ID    TEXT    NOT NULL,
  NAME       TEXT,
  SELVAL     TEXT,
  PRIMARY KEY (TABLE_ID, COLUMN_ID, LANG_ID)
);

-- The user's own arrangement of a view's columns. PRIVATE_ID is the owning
-- user's id; ID counts from 1 within the view. Updates select a row by
-- VIEW_ID and ID alone, which is unique because the file has one owner.
CREATE TABLE ZEMTATMPR_VIEWCOLMN (
  VIEW_ID     TEXT    NOT NULL,
  ID          INTEGER NOT NULL,
  TABLE_ID    TEXT,
  COLUMN_ID   INTEGER,
  COLSEQNO    INTEGER,
  COLVIEW     TEXT,
  PRIVATE_ID  TEXT    NOT NULL,
  PRIMARY KEY (VIEW_ID, ID)
);

-- Record id counters of the user's private data tables (COLUMN_ID -1 counts
-- record ids), with the owning user's id.
CREATE TABLE ZEMTATMPR_LASTID (
  TABLE_ID    TEXT    NOT NULL,
  COLUMN_ID   INTEGER NOT NULL,
  LAST_ID     TEXT    NOT NULL,
  PRIVATE_ID  TEXT    NOT NULL,
  PRIMARY KEY (TABLE_ID, COLUMN_ID)
);

-- Memos, private data table 000000000021. A private data table has the system
-- columns of every data table plus PRIVATE_ID, the owning user's id, which
-- every read, change and delete is limited to. A memo's attachment files are
-- kept below the file directory, in the record's directory (named by ID), in
-- the sub-directory COL000000003, the name of the file column.
CREATE TABLE ZEMTA_TBL000000000021 (
  ID              TEXT NOT NULL PRIMARY KEY,
  PRIVATE_ID      TEXT NOT NULL,
  REGIST_DATE     TEXT,
  UPDATE_DATE     TEXT,
  UPDATE_USER_NM  TEXT,
  UPDATE_USER_ID  TEXT,
  SEQNO           TEXT,
  COL000000001    TEXT,  -- title
  COL000000002    TEXT,  -- text
  COL000000003    TEXT   -- attachment (column type 17): the file's name
);
