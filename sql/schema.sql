-- The repository of published files.
--
-- ARQUIVO holds the repository key (destination folder plus file name); 1000
-- characters leave room for any path while an index on it still fits a page
-- of 8192 bytes.
--
-- DADOS holds one content line as the bytes read. VARCHAR(8190) is the
-- longest text that still takes part in the search condition of updates and
-- deletes, so a line changed by another program since it was read is never
-- overwritten; it also keeps rows and messages small (a VARCHAR(32765) makes
-- every insert, update and fetch several times slower). A longer line is
-- refused with an error, never cut. A database may declare DADOS as a text
-- BLOB instead for lines of any length.
CREATE TABLE REPOSITORIO (
    ID INTEGER NOT NULL,
    ARQUIVO VARCHAR(1000),
    DATA_HORA TIMESTAMP
);

CREATE TABLE REPOSITORIO_DADOS (
    ID INTEGER NOT NULL,
    SEQUENCIA INTEGER NOT NULL,
    DADOS VARCHAR(8190)
);

-- The keys keep the tables whole whatever writes them: one header row per
-- identifier and per repository key, one content row per line number of a
-- file. Their indexes also serve the header look-up and the content rows'
-- reads and updates. The unique key on ARQUIVO compares like the look-up
-- (trailing blanks ignored) and, at 1000 bytes, stays within the index key
-- size of a page of 8192 bytes. A file's content rows are renumbered in
-- ascending order, each to a number no higher than its own, so a rewrite
-- never meets a number still held by another of its rows.
ALTER TABLE REPOSITORIO ADD CONSTRAINT REPOSITORIO_PK PRIMARY KEY (ID);
ALTER TABLE REPOSITORIO ADD CONSTRAINT REPOSITORIO_ARQUIVO_UK UNIQUE (ARQUIVO);
ALTER TABLE REPOSITORIO_DADOS ADD CONSTRAINT REPOSITORIO_DADOS_PK PRIMARY KEY (ID, SEQUENCIA);
